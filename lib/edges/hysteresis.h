#pragma once
// Hysteresis edge tracking: edges start at pixels whose strength reaches the
// upper threshold and run on through neighbours that reach the lower one.
//
// Pixel (column x, row y) of a rows x cols image is at y * cols + x. A pixel
// counts as marked when its edge byte is not 0; a visited pixel receives its
// own strength, which is at least low >= 1, so every visited pixel is marked.

#include <cstdint>
#include <cstdio>
#include <span>

// Prints "thresholding_tracker: tracking edges, high=%d, low=%d" on report
// (nothing when it is null), clears edge, then visits the pixels column by
// column (x from 0, and within a column y from 0, the row index fastest) and
// calls follow at every pixel whose strength is at least high. The order of the starts decides
// which weak pixels of a fork are kept. Requires 1 <= low <= high <= 255; edge, strength and
// orientation are rows x cols bytes; orientation is handed on to follow and read by neither.
//
// The starts are found a block of 64 columns at a time, each block read row
// after row (a whole cache line per row rather than one byte per row) and
// its starts sorted by column, which gives the same order.
void thresholding_tracker(std::int32_t high, std::int32_t low, std::int32_t cols, std::int32_t rows,
                          std::span<std::uint8_t> edge, std::span<const std::uint8_t> strength,
                          std::span<const std::uint8_t> orientation, std::FILE* report);

// thresholding_tracker with the starts already known: starts holds the
// indices y * cols + x of every pixel whose strength is at least high, in the
// order thresholding_tracker visits them (canny_gradients gathers them while
// it suppresses).
void track_from_starts(std::int32_t high, std::int32_t low, std::int32_t cols, std::int32_t rows,
                       std::span<std::uint8_t> edge, std::span<const std::uint8_t> strength,
                       std::span<const std::uint32_t> starts, std::FILE* report);

// One walk from pixel (x, y), which lies in the image. Returns 0 without
// doing anything when the pixel is marked already; otherwise marks it, moves
// to its first neighbour whose strength is at least low and which is not
// marked, and repeats from there until no such neighbour is left; returns 1.
// Neighbours are scanned column by column from the left and within a column
// from the top, the block cut to the image:
//
//     1 4 6
//     2 . 7
//     3 5 8
//
// The walk never branches and never comes back. It runs as a loop, in
// constant stack space, however long the chain.
int follow(std::int32_t x, std::int32_t y, std::int32_t low, std::int32_t cols, std::int32_t rows,
           std::span<std::uint8_t> edge, std::span<const std::uint8_t> strength,
           std::span<const std::uint8_t> orientation);
