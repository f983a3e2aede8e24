/*
 * Draws a diagonal cross into an image and scales a grid index to an image coordinate.
 */
#include "common/draw_x.h"

#include "common/grid.h"

void draw_x(std::int32_t x, std::int32_t y, std::span<std::uint8_t> image, std::int32_t width,
            std::uint8_t value) {
    for (std::int64_t i = -3; i <= 3; ++i) {
        put_pixel(image, x + i, y + i, width, value);
        put_pixel(image, x - i, y + i, width, value);
    }
}

std::optional<std::int32_t> mark_coordinate(std::int32_t idx, std::int32_t n, std::int32_t size) {
    // Index 5 of 11 with size 100 gives 5 / 10 * 100 = 50. With n 1 the divisor is 0, and the
    // infinite or not-a-number quotient becomes no_cell.
    const float v = static_cast<float>(idx) / static_cast<float>(n - 1) * static_cast<float>(size);
    const std::int64_t c = cell_index(v);
    if (c == no_cell)
        return std::nullopt;
    return static_cast<std::int32_t>(c);
}
