#pragma once
// Marks drawn on a result image. Pixels are placed by flat offset
// y * width + x, so a mark that runs over the left or right edge continues on
// the neighbouring row; a pixel whose offset falls outside the raster is not
// written.

#include <cstdint>
#include <optional>
#include <span>

#include "common/pgm.h"
#include "peaks/peaks.h"

// Sets one pixel at flat offset y * width + x when it lies inside the image.
inline void put_pixel(std::span<std::uint8_t> image, std::int64_t x, std::int64_t y,
                      std::int64_t width, std::uint8_t value) {
    const std::int64_t offset = y * width + x;
    if (offset >= 0 && offset < static_cast<std::int64_t>(image.size()))
        image[static_cast<std::size_t>(offset)] = value;
}

// The 7 x 7 X through pixel (row y, column x): for i = -3 .. 3 the pixels at
// offsets (y + i) * width + x + i and (y + i) * width + x - i.
void draw_x(std::int32_t x, std::int32_t y, std::span<std::uint8_t> image, std::int32_t width,
            std::uint8_t value);

// The pixel coordinate of grid index idx on an axis of n cells across an
// image side of `size` pixels: idx / (n - 1) * size in single precision,
// truncated toward zero. Empty when the value is not finite or beyond the
// 32-bit range (n = 1 divides by zero).
std::optional<std::int32_t> mark_coordinate(std::int32_t idx, std::int32_t n, std::int32_t size);

// A mark's centre pixel, column x and row y.
struct mark_point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Where a record of a grid with ny rows and nx columns of cells is marked on
// the gradient images' size: mark_coordinate of idx2 across cols and of
// idx1 down rows, whatever the ranges of the axes. Empty when either is not
// a number (an axis of one cell).
std::optional<mark_point> record_position(const peak_record& r, std::int32_t ny, std::int32_t nx,
                                          const header& gradient);

// An X of grey 128 at the position of each record.
void draw_x_marks(std::span<const peak_record> records, std::int32_t ny, std::int32_t nx,
                  const header& gradient, std::span<std::uint8_t> image);
