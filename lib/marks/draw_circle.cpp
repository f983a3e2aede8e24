#include "marks/draw_circle.h"

#include <cmath>

#include "geometry/conic.h"
#include "marks/draw_x.h"

namespace {

// Truncates toward zero when the value fits a signed 32-bit integer; a plain
// cast of anything else (not a number included) is undefined.
std::optional<std::int32_t> truncate_to_int32(double v) {
    if (v > -2147483649.0 && v < 2147483648.0)
        return static_cast<std::int32_t>(v);
    return std::nullopt;
}

}  // namespace

std::optional<std::int32_t> circle_radius(std::int32_t idx3, std::int32_t na, float area0,
                                          float area1, std::int32_t rows, std::int32_t cols) {
    const float a = (area1 - area0) * static_cast<float>(idx3) / static_cast<float>(na - 1);
    const std::int64_t pixels = static_cast<std::int64_t>(cols) * rows;
    return truncate_to_int32(std::sqrt(static_cast<double>(a) / pi * static_cast<double>(pixels)) +
                             1.0);
}

void draw_circle(std::int32_t x, std::int32_t y, std::int32_t radius, std::span<std::uint8_t> image,
                 std::int32_t width, std::uint8_t value) {
    const double r = static_cast<double>(static_cast<float>(radius));
    for (std::int32_t t = 0; t <= 200; ++t) {
        const float theta =
            static_cast<float>(((static_cast<double>(2 * t - 1) / 400.0) * 2.0) * pi);
        // |sin| and |cos| stay below 1, so with a 32-bit radius both offsets
        // fit; the check keeps that from being an assumption.
        const auto dy = truncate_to_int32(r * std::sin(static_cast<double>(theta)));
        const auto dx = truncate_to_int32(r * std::cos(static_cast<double>(theta)));
        if (dy && dx)
            put_pixel(image, static_cast<std::int64_t>(x) + *dx, static_cast<std::int64_t>(y) + *dy,
                      width, value);
    }
}

void draw_x_and_circles(std::span<const peak_record> records, const grid_axis& y,
                        const grid_axis& x, const grid_axis& area, const header& gradient,
                        std::span<std::uint8_t> image) {
    for (const peak_record& rec : records) {
        const auto p = record_position(rec, y.cells, x.cells, gradient);
        if (!p)
            continue;
        draw_x(p->x, p->y, image, gradient.cols, 128);
        if (const auto r = circle_radius(rec.idx3, area.cells, area.start, area.end, gradient.rows,
                                         gradient.cols))
            draw_circle(p->x, p->y, *r, image, gradient.cols, 128);
    }
}
