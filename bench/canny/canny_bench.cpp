// Times the edge detector on a generated 2048 x 2048 image: a few filled
// ellipses of different sizes, tilts and contrasts on a grey ground, with
// noise. canny_core and the tracking are timed apart and together.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "edges/canny_core.h"
#include "edges/hysteresis.h"
#include "scenes/synthetic.h"

namespace {

constexpr int side = 2048;
using bytes = std::vector<std::uint8_t>;

// Five large filled ellipses of different sizes, tilts and contrasts on a
// grey ground, with noise.
bytes make_image() {
    const ellipse_shape shapes[] = {{700, 800, 420, 260, 0.4},
                                    {1500, 600, 250, 180, -0.9},
                                    {1300, 1500, 520, 300, 1.2},
                                    {500, 1650, 150, 140, 0.0},
                                    {1750, 1200, 120, 60, 0.7}};
    const int levels[] = {190, 70, 160, 230, 40};
    return ellipse_image(side, side, shapes, levels, 110, 12);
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

// The detector through each path of its row passes (0 plain, 1 fast, 2
// AVX2), with the angle bytes (second argument 1) or without.
void bm_canny_path(benchmark::State& state) {
    const vector_path paths[] = {vector_path::plain, vector_path::fast, vector_path::avx2};
    const std::size_t n = image().size();
    bytes magnitude(n), orientation(state.range(1) != 0 ? n : 0);
    gradient_outputs out;
    out.magnitude = magnitude;
    out.orientation = orientation;
    out.path = paths[state.range(0)];
    for (auto _ : state) {
        canny_gradients(1.0, side, side, image(), out, nullptr);
        benchmark::DoNotOptimize(magnitude.data());
    }
    state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(bm_canny_path)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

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
