// make_bench_image: the deterministic inputs of the speed benchmark.
//
//   make_bench_image ellipses SIDE OUT.pgm   filled ellipses on a grey ground with noise
//                                            (the make_ellipses scene scaled to SIDE)
//   make_bench_image texture SIDE OUT.pgm    an edge-dense texture: overlapping discs and
//                                            rectangles of random greys, some striped, with noise
//   make_bench_image three OUT.pgm           256 x 256, three ellipses, for the comparison
//                                            with scikit-image's hough_ellipse
//   make_bench_image three-sizes             scikit-image's min_size and max_size for the
//                                            three ellipses (see main)
//
// Every image comes from a fixed seed through the raw 32-bit outputs of
// std::mt19937, whose sequence the C++ standard fixes, so the same command
// writes the same bytes everywhere.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/pgm.h"
#include "scenes/scenes.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: make_bench_image ellipses SIDE OUT.pgm\n"
                 "       make_bench_image texture SIDE OUT.pgm\n"
                 "       make_bench_image three OUT.pgm\n"
                 "       make_bench_image three-sizes\n");
    return 2;
}

// Uniform in [0, 1) from one raw output.
double unit(std::mt19937& rng) { return static_cast<double>(rng()) / 4294967296.0; }

// Dead leaves: shapes dropped one over another until they have covered the
// image about four times, sizes from 2 pixels to a 24th of the side
// (small ones far more often), a third of them rectangles, a quarter of the
// rest striped; then noise of +-6 grey levels.
std::vector<std::uint8_t> texture_image(int side) {
    std::mt19937 rng(20240611);
    const std::size_t n = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    std::vector<std::uint8_t> img(n, 128);
    const double r_min = 2.0, r_max = std::max(3.0, side / 24.0);
    double covered = 0.0;
    while (covered < 4.0 * static_cast<double>(n)) {
        const double r = r_min * std::pow(r_max / r_min, unit(rng) * unit(rng));
        const double cx = unit(rng) * side, cy = unit(rng) * side;
        const int grey = static_cast<int>(rng() % 256);
        const bool rect = rng() % 3 == 0;
        const bool striped = !rect && rng() % 4 == 0;
        const double tilt = unit(rng) * 3.141592653589793;
        const double period = 3.0 + unit(rng) * 9.0;
        const int x0 = std::max(0, static_cast<int>(cx - r)),
                  x1 = std::min(side - 1, static_cast<int>(cx + r));
        const int y0 = std::max(0, static_cast<int>(cy - r)),
                  y1 = std::min(side - 1, static_cast<int>(cy + r));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const double dx = x - cx, dy = y - cy;
                if (!rect && dx * dx + dy * dy > r * r)
                    continue;
                int v = grey;
                if (striped) {
                    const double t = (std::cos(tilt) * dx + std::sin(tilt) * dy) / period;
                    v = std::clamp(grey + static_cast<int>(40.0 * std::sin(6.283185307179586 * t)),
                                   0, 255);
                }
                img[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) +
                    static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
            }
        covered += rect ? 4.0 * r * r : 3.14159 * r * r;
    }
    for (auto& p : img)
        p = static_cast<std::uint8_t>(
            std::clamp(static_cast<int>(p) + static_cast<int>(rng() % 13) - 6, 0, 255));
    return img;
}

// The three ellipses of the scikit-image comparison, in pixels of a 256 x
// 256 image.
const ellipse_shape three_shapes[] = {{70.0, 80.0, 40.0, 25.0, 0.5},
                                      {180.0, 90.0, 30.0, 22.0, -0.3},
                                      {130.0, 185.0, 45.0, 30.0, 1.2}};
const int three_levels[] = {190, 70, 150};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    if (mode == "three-sizes" && argc == 2) {
        // hough_ellipse counts a third point only beyond min_size from the
        // candidate centre, and keeps semi-minor axes up to max_size: the
        // range that holds every ellipse here is from just below the least
        // semi-minor axis to just above the largest.
        double least = 1e9, largest = 0.0;
        for (const ellipse_shape& e : three_shapes) {
            least = std::min(least, std::min(e.a, e.b));
            largest = std::max(largest, std::min(e.a, e.b));
        }
        std::printf("%d %d\n", static_cast<int>(std::floor(least)) - 1,
                    static_cast<int>(std::ceil(largest)) + 1);
        return 0;
    }
    if (mode == "three" && argc == 3) {
        write_pgm_or_die(argv[2], header{256, 256},
                         ellipse_image(256, 256, three_shapes, three_levels, 110, 4));
        return 0;
    }
    if (argc != 4)
        return usage();
    const int side = std::atoi(argv[2]);
    if (side < 16 || side > 16384)
        return usage();
    const header h{side, side};
    if (mode == "ellipses") {
        const std::vector<scene_ellipse> scene = sample_scene(side, side);
        write_pgm_or_die(argv[3], h,
                         ellipse_image(side, side, shapes_of(scene), levels_of(scene), 60, 8));
        return 0;
    }
    if (mode == "texture") {
        write_pgm_or_die(argv[3], h, texture_image(side));
        return 0;
    }
    return usage();
}
