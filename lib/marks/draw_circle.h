#pragma once
// The marks of the center-area finder: for each of the strongest cells an X at
// its centre and a circle of about its area. Pixels are placed by flat offset
// y * width + x, like draw_x, so a circle that runs over the left or right
// edge continues on the neighbouring row; pixels whose offset falls outside
// the raster are not written.

#include <cstdint>
#include <optional>
#include <span>

#include "common/grid.h"
#include "common/pgm.h"
#include "peaks/peaks.h"

// The radius in pixels of the circle for area index idx3 on an image of
// rows x cols pixels. The area fraction a = (area1 - area0) * idx3 / (na - 1)
// is formed in single precision, without area0 added, as if the axis began
// at 0; then r = sqrt(a / pi * (cols * rows)) + 1.0 in double, the pixel count
// an exact integer product, truncated toward zero. Empty when r is not a
// finite number or lies beyond the 32-bit range (na = 1 gives 0 / 0, an area
// axis running backwards gives the root of a negative number, a huge area1 a
// radius no image holds): such a circle is not drawn.
std::optional<std::int32_t> circle_radius(std::int32_t idx3, std::int32_t na, float area0,
                                          float area1, std::int32_t rows, std::int32_t cols);

// The 201 points t = 0 .. 200 of a circle of the given radius around pixel
// (row y, column x): theta = ((2t - 1) / 400) * 2 * pi in double, rounded to
// single; the offsets (int)(r * sin theta) down and (int)(r * cos theta)
// across, r widened through single precision, sine and cosine in double. The
// first and the last point fall on the same pixel.
void draw_circle(std::int32_t x, std::int32_t y, std::int32_t radius, std::span<std::uint8_t> image,
                 std::int32_t width, std::uint8_t value);

// Draws each record of a (y, x, area) grid in grey 128: the X at the
// cell's centre, placed by record_position, and the circle of its area
// index around it. A record whose position is not a number (an axis of one
// cell) gets no mark at all.
void draw_x_and_circles(std::span<const peak_record> records, const grid_axis& y,
                        const grid_axis& x, const grid_axis& area, const header& gradient,
                        std::span<std::uint8_t> image);
