/*
 * Places X marks for grid records on an image. record_position turns a record's indices into a
 * pixel through mark_coordinate, draw_x_marks skips records that have none, and draw_x writes
 * through put_pixel, which drops offsets outside the raster.
 */
#include "marks/draw_x.h"

#include "common/grid.h"

void draw_x(std::int32_t x, std::int32_t y, std::span<std::uint8_t> image, std::int32_t width,
            std::uint8_t value) {
    // A 64-bit i widens the sums, so coordinates near the 32-bit limits cannot overflow.
    for (std::int64_t i = -3; i <= 3; ++i) {
        put_pixel(image, x + i, y + i, width, value);
        put_pixel(image, x - i, y + i, width, value);
    }
}

std::optional<std::int32_t> mark_coordinate(std::int32_t idx, std::int32_t n, std::int32_t size) {
    // Index 3 of 7 cells on a side of 100 gives 3 / 6 * 100 = 50.
    const float v = static_cast<float>(idx) / static_cast<float>(n - 1) * static_cast<float>(size);
    const std::int64_t c = cell_index(v);
    if (c == no_cell)
        return std::nullopt;
    return static_cast<std::int32_t>(c);
}

std::optional<mark_point> record_position(const peak_record& r, std::int32_t ny, std::int32_t nx,
                                          const header& gradient) {
    const auto x = mark_coordinate(r.idx2, nx, gradient.cols);
    const auto y = mark_coordinate(r.idx1, ny, gradient.rows);
    if (!x || !y)
        return std::nullopt;
    return mark_point{*x, *y};
}

void draw_x_marks(std::span<const peak_record> records, std::int32_t ny, std::int32_t nx,
                  const header& gradient, std::span<std::uint8_t> image) {
    for (const peak_record& r : records)
        if (const auto p = record_position(r, ny, nx, gradient))
            draw_x(p->x, p->y, image, gradient.cols, 128);
}
