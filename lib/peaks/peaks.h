#pragma once
// Reading the peaks out of a filled vote grid: the largest cell, the local
// maxima, and their order by falling count.
//
// Grid layout: with sizes s1 x s2, cell (i, j) is at i * s2 + j; with
// s1 x s2 x s3, cell (i, j, k) is at (i * s2 + j) * s3 + k.

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

struct peak_record {
    std::int32_t idx1 = 0;
    std::int32_t idx2 = 0;
    std::int32_t idx3 = 0;  // 0 in two-dimensional grids
    std::int32_t count = 0;
};

// Splits a flat index (not negative) into grid indices by integer division
// and remainder: for s1 x s2, second = flat mod s2 and first = (flat -
// second) / s2; for s1 x s2 x s3, third = flat mod s3, second = ((flat -
// third) / s3) mod s2 and first = (((flat - third) / s3) - second) / s2.
void convert_indx(std::int32_t flat, std::int32_t& first, std::int32_t& second, std::int32_t s2);
void convert_indx(std::int32_t flat, std::int32_t& first, std::int32_t& second, std::int32_t s2,
                  std::int32_t& third, std::int32_t s3);

struct max_cell {
    std::int32_t count = 0;  // 0 when no cell holds a vote
    bool found = false;      // false when every count is 0; the indices are then 0
    std::int32_t idx1 = 0, idx2 = 0, idx3 = 0;
};

// The first cell (lowest flat index) holding the largest count above 0.
// Prints "Max counts in score: <count>" on err (nothing when err is null).
max_cell find_max_cell(std::span<const std::int32_t> grid, std::int32_t s1, std::int32_t s2,
                       std::FILE* err);
max_cell find_max_cell(std::span<const std::int32_t> grid, std::int32_t s1, std::int32_t s2,
                       std::int32_t s3, std::FILE* err);

// Marks with 1 every interior cell that is at least as high as all its
// neighbours (8 in 2-D, 26 in 3-D) and ties with at most one of them; cells
// on the border of the grid are never marked. marks must be zero-filled and
// as large as the grid. Prints "The number of local maxima: <n>" on err
// (nothing when err is null) and returns n.
std::int32_t find_local_maxima(std::span<const std::int32_t> grid, std::int32_t s1, std::int32_t s2,
                               std::span<std::int32_t> marks, std::FILE* err);
std::int32_t find_local_maxima(std::span<const std::int32_t> grid, std::int32_t s1, std::int32_t s2,
                               std::int32_t s3, std::span<std::int32_t> marks, std::FILE* err);

// The sign of v: -1, 0 or 1.
int sgn(std::int32_t v);

// Negative when a has the larger count, positive when b has, 0 on a tie.
int cellcmpr(const peak_record& a, const peak_record& b);

// One record per marked cell, by falling count; equal counts keep their
// flat-index order, so listings are the same on every platform.
std::vector<peak_record> gather_peaks(std::span<const std::int32_t> grid,
                                      std::span<const std::int32_t> marks, std::int32_t s1,
                                      std::int32_t s2);
std::vector<peak_record> gather_peaks(std::span<const std::int32_t> grid,
                                      std::span<const std::int32_t> marks, std::int32_t s1,
                                      std::int32_t s2, std::int32_t s3);

// lo + ((index - 0.5) * (hi - lo)) / (n - 1) in double, hi - lo formed in
// single precision: the value printed after "max score: ".
double max_cell_value(std::int32_t index, std::int32_t n, float lo, float hi);

// (index / (n - 1)) * (hi - lo) + lo, every step in single precision: the
// value of a listing line.
float cell_value(std::int32_t index, std::int32_t n, float lo, float hi);
