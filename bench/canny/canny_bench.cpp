// Times the edge detector on a generated 2048 x 2048 image: a few filled
// ellipses of different sizes, tilts and contrasts on a grey ground, with
// noise. canny_core and the tracking are timed apart and together.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "canny/canny_core.h"
#include "canny/hysteresis.h"

namespace {

constexpr int side = 2048;
using bytes = std::vector<std::uint8_t>;

struct ellipse {
    double cx, cy, a, b, tilt;
    int grey;
};

bytes make_image() {
    const ellipse shapes[] = {{700, 800, 420, 260, 0.4, 190},  {1500, 600, 250, 180, -0.9, 70},
                              {1300, 1500, 520, 300, 1.2, 160}, {500, 1650, 150, 140, 0.0, 230},
                              {1750, 1200, 120, 60, 0.7, 40}};
    std::mt19937 gen(12345);
    std::normal_distribution<double> noise(0.0, 8.0);
    bytes img(static_cast<std::size_t>(side) * side);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            double v = 110.0;
            for (const ellipse& e : shapes) {
                const double dx = c - e.cx;
                const double dy = r - e.cy;
                const double u = (dx * std::cos(e.tilt) + dy * std::sin(e.tilt)) / e.a;
                const double w = (-dx * std::sin(e.tilt) + dy * std::cos(e.tilt)) / e.b;
                if (u * u + w * w <= 1.0)
                    v = e.grey;
            }
            v = std::fmin(255.0, std::fmax(0.0, v + noise(gen)));
            img[static_cast<std::size_t>(r) * side + static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(v);
        }
    return img;
}

const bytes& image() {
    static const bytes img = make_image();
    return img;
}

struct detector_outputs {
    bytes derivative_mag, magnitude, orientation;
};

detector_outputs run_detector(double sigma, std::FILE* sink) {
    const std::size_t n = image().size();
    detector_outputs o{bytes(n), bytes(n), bytes(n)};
    canny_core(sigma, side, side, image(), o.derivative_mag, o.magnitude, o.orientation, sink);
    return o;
}

std::FILE* sink() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    return f;
}

void bm_canny_core(benchmark::State& state) {
    const double sigma = static_cast<double>(state.range(0)) / 10.0;
    image();
    for (auto _ : state) {
        detector_outputs o = run_detector(sigma, sink());
        benchmark::DoNotOptimize(o.magnitude.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(bm_canny_core)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

void bm_thresholding_tracker(benchmark::State& state) {
    const detector_outputs o = run_detector(1.0, sink());
    bytes edges(o.magnitude.size());
    for (auto _ : state) {
        thresholding_tracker(static_cast<std::int32_t>(state.range(0)), 40, side, side, edges,
                             o.magnitude, o.orientation, sink());
        benchmark::DoNotOptimize(edges.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(bm_thresholding_tracker)->Arg(255)->Arg(120)->Unit(benchmark::kMillisecond);

void bm_detect_and_track(benchmark::State& state) {
    image();
    bytes edges(image().size());
    for (auto _ : state) {
        const detector_outputs o = run_detector(1.0, sink());
        thresholding_tracker(120, 40, side, side, edges, o.magnitude, o.orientation, sink());
        benchmark::DoNotOptimize(edges.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(bm_detect_and_track)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
