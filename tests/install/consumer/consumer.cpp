// A program outside the project, built against the installed package: it
// draws one ellipse of known geometry in memory, finds its edges and finds
// it again. Exit status 0 when both agree with the drawing, 1 otherwise,
// with one line on standard output for each check.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include "ellipse_pairs/ellipse_pairs.h"
#include "ellipse_pairs/find_ellipses.h"

namespace ep = ellipse_pairs;

namespace {

constexpr int rows = 64;
constexpr int cols = 96;
constexpr double cx = 44.5, cy = 31.25, a = 20.0, b = 12.0, angle_deg = 30.0;

// The ellipse's implicit value at (x, y): below 1 inside, 1 on the outline.
double implicit(double x, double y) {
    const double t = angle_deg * std::numbers::pi / 180.0;
    const double u = (x - cx) * std::cos(t) + (y - cy) * std::sin(t);
    const double v = -(x - cx) * std::sin(t) + (y - cy) * std::cos(t);
    return (u / a) * (u / a) + (v / b) * (v / b);
}

// Grey 200 inside on 50 outside, each pixel the mean of 4 x 4 samples so
// that the outline falls between pixels as a camera would see it.
std::vector<std::uint8_t> draw() {
    std::vector<std::uint8_t> img(rows * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            int inside = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    inside += implicit(c - 0.375 + 0.25 * j, r - 0.375 + 0.25 * i) < 1.0;
            img[r * cols + c] = static_cast<std::uint8_t>(50 + (150 * inside + 8) / 16);
        }
    return img;
}

bool check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    return ok;
}

}  // namespace

int main() {
    const std::vector<std::uint8_t> img = draw();
    const ep::image_view view{img.data(), rows, cols};

    const ep::edge_images e = ep::detect_edges(view, {.sigma = 1.0, .high = 120, .low = 40});
    // Every tracked edge pixel lies within two pixels of the outline: the
    // implicit value there is within the band that distance gives.
    int edge_pixels = 0, off_outline = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (e.edges.pixels[r * cols + c] != 0) {
                ++edge_pixels;
                const double f = implicit(c, r);
                off_outline += f < (1 - 2 / b) * (1 - 2 / b) || f > (1 + 2 / b) * (1 + 2 / b);
            }
    bool ok = check(e.edges.rows == rows && e.edges.cols == cols, "edge image of the image's size");
    ok &= check(edge_pixels > 60 && off_outline == 0, "edge pixels on the outline only");

    const std::vector<ep::found_ellipse> found = ep::find_ellipses(view);
    ok &= check(found.size() == 1, "one ellipse found");
    if (!found.empty()) {
        const ep::found_ellipse& f = found.front();
        std::printf("cx %.3f cy %.3f a %.3f b %.3f angle %.2f\n", f.cx, f.cy, f.a, f.b,
                    f.angle_deg);
        ok &= check(std::hypot(f.cx - cx, f.cy - cy) < 0.5, "centre within half a pixel");
        ok &= check(std::abs(f.a - a) < 0.5 && std::abs(f.b - b) < 0.5,
                    "semi-axes within half a pixel");
        ok &= check(std::abs(f.angle_deg - angle_deg) < 2.0, "tilt within two degrees");
    }
    return ok ? 0 : 1;
}
