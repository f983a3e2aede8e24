/*
 * Draws ellipses into row-by-row byte arrays in two ways: as edge pixels with a gradient
 * direction, traced along the perimeter, and as filled grey images, tested pixel by pixel. Both
 * use the tilt to turn between image axes and the ellipse's own axes, and in both a later shape
 * overwrites an earlier one.
 */
#include "scenes/synthetic.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

gradient_images ellipse_gradients(int rows, int cols, std::span<const ellipse_shape> shapes,
                                  std::uint8_t strength, bool inward) {
    gradient_images g;
    g.rows = rows;
    g.cols = cols;
    g.angle.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0);
    g.magnitude.assign(g.angle.size(), 0);
    for (const ellipse_shape& e : shapes) {
        const double c = std::cos(e.tilt), s = std::sin(e.tilt);
        // More than 8 (a + b) samples put neighbours less than 0.8 pixel apart, so the rounded
        // outline has no gaps.
        const int samples = static_cast<int>(8.0 * (e.a + e.b)) + 64;
        for (int t = 0; t < samples; ++t) {
            const double phi = 2.0 * std::numbers::pi * t / samples;
            const double u = e.a * std::cos(phi), v = e.b * std::sin(phi);
            const double x = e.cx + c * u - s * v, y = e.cy + s * u + c * v;
            // Gradient of (u/a)^2 + (v/b)^2 carried back to image axes.
            const double gu = u / (e.a * e.a), gv = v / (e.b * e.b);
            double nx = c * gu - s * gv, ny = s * gu + c * gv;
            if (inward) {
                nx = -nx;
                ny = -ny;
            }
            const long col = std::lround(x), row = std::lround(y);
            if (col < 0 || col >= cols || row < 0 || row >= rows)
                continue;
            const std::size_t p = static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) +
                                  static_cast<std::size_t>(col);
            g.magnitude[p] = strength;
            // atan2 lies in [-pi, pi], so the byte runs from 2 to 253 without wrapping; a gradient
            // pointing right gives 128, one pointing down 190.
            g.angle[p] =
                static_cast<std::uint8_t>(static_cast<int>(std::atan2(ny, nx) * 40.0 + 128.0));
        }
    }
    return g;
}

std::vector<std::uint8_t> ellipse_image(int rows, int cols, std::span<const ellipse_shape> shapes,
                                        std::span<const int> levels, int background, int noise,
                                        unsigned seed) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(rows) *
                                    static_cast<std::size_t>(cols));
    std::mt19937 rng(seed);
    // noise must not be negative, because the distribution needs its lower bound no higher than
    // its upper one.
    std::uniform_int_distribution<int> jitter(-noise, noise);
    for (int r = 0; r < rows; ++r)
        for (int col = 0; col < cols; ++col) {
            int v = background;
            for (std::size_t i = 0; i < shapes.size(); ++i) {
                const ellipse_shape& e = shapes[i];
                const double dx = col - e.cx, dy = r - e.cy;
                const double u = std::cos(e.tilt) * dx + std::sin(e.tilt) * dy;
                const double w = -std::sin(e.tilt) * dx + std::cos(e.tilt) * dy;
                // A pixel counts as inside when its centre is in or on the ellipse; levels needs
                // an entry for every shape.
                if ((u * u) / (e.a * e.a) + (w * w) / (e.b * e.b) <= 1.0)
                    v = levels[i];
            }
            if (noise > 0)
                v += jitter(rng);
            // Clamping comes before the cast, so 250 plus a jitter of 10 gives 255 and does not
            // wrap to 4.
            image[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                  static_cast<std::size_t>(col)] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
        }
    return image;
}
