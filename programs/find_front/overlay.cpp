#include "find_front/overlay.h"

#include <cmath>
#include <string>

#include "finder/ellipse_fit.h"
#include "finder/fit_support.h"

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

// The number at (x, y), its top left corner, in black on the colour.
void draw_number(rgb_image& img, long x, long y, int number, colour c) {
    const std::string text = std::to_string(number);
    const long width = static_cast<long>(text.size()) * 6 + 1;
    for (long dy = 0; dy < 9; ++dy)
        for (long dx = 0; dx < width; ++dx)
            put(img, x + dx, y + dy, c);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t* glyph = digits[text[i] - '0'];
        for (long row = 0; row < 7; ++row)
            for (long col = 0; col < 5; ++col)
                if ((glyph[row] >> (4 - col)) & 1)
                    put(img, x + 1 + static_cast<long>(i) * 6 + col, y + 1 + row, {0, 0, 0});
    }
}

}  // namespace

rgb_image draw_overlay(const grey_image& image,
                       std::span<const ellipse_pairs::found_ellipse> ellipses) {
    rgb_image out;
    out.rows = image.rows;
    out.cols = image.cols;
    out.pixels.resize(image.pixels.size() * 3);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        out.pixels[3 * i] = out.pixels[3 * i + 1] = out.pixels[3 * i + 2] = image.pixels[i];
    for (std::size_t n = 0; n < ellipses.size(); ++n) {
        const ellipse_pairs::found_ellipse& f = ellipses[n];
        const colour c = palette[n % std::size(palette)];
        const ellipse e{f.cx, f.cy, f.a, f.b, f.angle_deg * 3.141592653589793 / 180.0};
        double top_x = f.cx, top_y = f.cy;
        for_each_perimeter_sample(e, 0.5, [&](double x, double y, double nx, double ny) {
            put(out, std::lround(x), std::lround(y), c);
            put(out, std::lround(x + 0.7 * nx), std::lround(y + 0.7 * ny), c);
            if (y < top_y) {
                top_x = x;
                top_y = y;
            }
        });
        // Above the topmost point, or below it when that leaves the image.
        long label_y = std::lround(top_y) - 12;
        if (label_y < 0)
            label_y = std::lround(top_y) + 3;
        draw_number(out, std::lround(top_x) - 3, label_y, static_cast<int>(n + 1), c);
    }
    return out;
}

}  // namespace finder
