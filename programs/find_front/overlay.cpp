#include "find_front/overlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace finder {

namespace {

struct colour {
    std::uint8_t r, g, b;
};

// Bright colours that stand out from grey and from one another.
constexpr colour palette[] = {{255, 40, 40}, {40, 220, 40}, {60, 120, 255}, {255, 200, 0},
                              {255, 0, 255}, {0, 230, 230}, {255, 128, 0},  {160, 80, 255}};

// Digits 0-9 in 5 x 7 cells, one byte per row, bit 4 the leftmost pixel.
constexpr std::uint8_t digits[10][7] = {
    {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}, {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e},
    {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}, {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e},
    {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}, {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e},
    {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}, {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}, {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c},
};

// A label's cells: one dot of border, the digits 5 wide with one between,
// 7 high.
constexpr long cell_width = 6, cell_height = 9;

void put(rgb_image& img, long x, long y, colour c) {
    if (x < 0 || y < 0 || x >= img.cols || y >= img.rows)
        return;
    std::uint8_t* p =
        img.pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(img.cols) +
                             static_cast<std::size_t>(x)) *
                                3;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

// The point of the ellipse at parameter t, and its axis directions.
struct outline {
    double cx, cy, a, b, cos_t, sin_t;

    explicit outline(const ellipse_pairs::found_ellipse& f)
        : cx(f.cx), cy(f.cy), a(f.a), b(f.b),
          cos_t(std::cos(f.angle_deg * std::numbers::pi / 180.0)),
          sin_t(std::sin(f.angle_deg * std::numbers::pi / 180.0)) {}

    double x(double t) const { return cx + a * std::cos(t) * cos_t - b * std::sin(t) * sin_t; }
    double y(double t) const { return cy + a * std::cos(t) * sin_t + b * std::sin(t) * cos_t; }

    // The parameter of the topmost point (smallest y); the lowest is half a
    // turn on. y - cy is R cos(t - phi) with phi = atan2(b cos, a sin).
    double top() const { return std::atan2(b * cos_t, a * sin_t) + std::numbers::pi; }
};

// The pixels within width / 2 of the outline, from points at most half a
// pixel apart.
void draw_outline(rgb_image& img, const outline& e, int width, colour c) {
    const double radius = width / 2.0;
    const long reach = static_cast<long>(std::ceil(radius));
    const double largest = std::max({e.a, e.b, 1.0});
    // Bounded for an outline far larger than any image it lies on.
    const long steps = std::min<long>(static_cast<long>(std::ceil(4.0 * std::numbers::pi * largest)) + 8,
                                      1L << 24);
    for (long i = 0; i < steps; ++i) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(steps);
        const double x = e.x(t), y = e.y(t);
        if (x < -radius - 1 || y < -radius - 1 || x > img.cols + radius || y > img.rows + radius)
            continue;
        const long px = std::lround(x), py = std::lround(y);
        for (long dy = -reach; dy <= reach; ++dy)
            for (long dx = -reach; dx <= reach; ++dx) {
                const double ex = static_cast<double>(px + dx) - x, ey = static_cast<double>(py + dy) - y;
                if (ex * ex + ey * ey <= radius * radius)
                    put(img, px + dx, py + dy, c);
            }
    }
}

// The number in black on the colour, each dot of the font scale x scale
// pixels.
void draw_label(rgb_image& img, const label_box& box, int number, int scale, colour c) {
    const std::string text = std::to_string(number);
    for (long y = 0; y < box.height; ++y)
        for (long x = 0; x < box.width; ++x)
            put(img, box.x + x, box.y + y, c);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t* glyph = digits[text[i] - '0'];
        for (long row = 0; row < 7; ++row)
            for (long col = 0; col < 5; ++col) {
                if (((glyph[row] >> (4 - col)) & 1) == 0)
                    continue;
                const long x0 = box.x + (1 + static_cast<long>(i) * cell_width + col) * scale;
                const long y0 = box.y + (1 + row) * scale;
                for (long dy = 0; dy < scale; ++dy)
                    for (long dx = 0; dx < scale; ++dx)
                        put(img, x0 + dx, y0 + dy, {0, 0, 0});
            }
    }
}

// The overlap of two boxes, in square pixels.
long overlap(const label_box& p, const label_box& q) {
    const long w = std::min(p.x + p.width, q.x + q.width) - std::max(p.x, q.x);
    const long h = std::min(p.y + p.height, q.y + q.height) - std::max(p.y, q.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// The box moved inside the image, as far as it fits.
label_box inside(label_box b, std::int32_t rows, std::int32_t cols) {
    b.x = std::max(0L, std::min(b.x, static_cast<long>(cols) - b.width));
    b.y = std::max(0L, std::min(b.y, static_cast<long>(rows) - b.height));
    return b;
}

}  // namespace

overlay_style style_for(std::int32_t rows, std::int32_t cols) {
    const double diagonal = std::hypot(static_cast<double>(rows), static_cast<double>(cols));
    return {static_cast<int>(std::max(2L, std::lround(diagonal / 500.0))),
            static_cast<int>(std::max(1L, std::lround(diagonal / 600.0)))};
}

std::vector<label_box> place_labels(std::int32_t rows, std::int32_t cols,
                                    std::span<const ellipse_pairs::found_ellipse> ellipses) {
    const overlay_style style = style_for(rows, cols);
    const long s = style.font_scale;
    // The gap between a label and its ellipse's line, and kept between two
    // labels.
    const long gap = style.line_width + s;
    std::vector<label_box> placed;
    for (std::size_t n = 0; n < ellipses.size(); ++n) {
        const outline e(ellipses[n]);
        const long w = (static_cast<long>(std::to_string(n + 1).size()) * cell_width + 1) * s;
        const long h = cell_height * s;
        const double t = e.top();
        const long tx = std::lround(e.x(t)), ty = std::lround(e.y(t));
        const long bx = std::lround(e.x(t + std::numbers::pi)),
                   by = std::lround(e.y(t + std::numbers::pi));
        const label_box tries[] = {
            {tx - w / 2, ty - gap - h, w, h},  // above the top
            {tx + gap, ty - gap - h, w, h},    // above, to the right
            {tx - gap - w, ty - gap - h, w, h},  // above, to the left
            {tx + gap, ty - h / 2, w, h},      // right of the top
            {tx - gap - w, ty - h / 2, w, h},  // left of the top
            {tx - w / 2, ty + gap, w, h},      // below the top, inside
            {bx - w / 2, by + gap, w, h},      // below the lowest point
        };
        label_box best{};
        long best_overlap = -1;
        for (const label_box& tried : tries) {
            const label_box b = inside(tried, rows, cols);
            const label_box spaced{b.x - gap, b.y - gap, b.width + 2 * gap, b.height + 2 * gap};
            long covered = 0;
            for (const label_box& p : placed)
                covered += overlap(spaced, p);
            if (best_overlap < 0 || covered < best_overlap) {
                best = b;
                best_overlap = covered;
            }
            if (covered == 0)
                break;
        }
        placed.push_back(best);
    }
    return placed;
}

rgb_image draw_overlay(rgb_image image, std::span<const ellipse_pairs::found_ellipse> ellipses) {
    const overlay_style style = style_for(image.rows, image.cols);
    for (std::size_t n = 0; n < ellipses.size(); ++n)
        draw_outline(image, outline(ellipses[n]), style.line_width,
                     palette[n % std::size(palette)]);
    const std::vector<label_box> labels = place_labels(image.rows, image.cols, ellipses);
    for (std::size_t n = 0; n < ellipses.size(); ++n)
        draw_label(image, labels[n], static_cast<int>(n + 1), style.font_scale,
                   palette[n % std::size(palette)]);
    return image;
}

rgb_image grey_as_rgb(const grey_image& image) {
    rgb_image out;
    out.rows = image.rows;
    out.cols = image.cols;
    out.pixels.resize(image.pixels.size() * 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        out.pixels[3 * i] = out.pixels[3 * i + 1] = out.pixels[3 * i + 2] = image.pixels[i];
    return out;
}

}  // namespace finder
