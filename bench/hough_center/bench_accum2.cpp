// The centre votes of hough_center: the edge-pair sweep with accum2's step
// handler, on generated gradient images of ellipses.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "scenes/synthetic.h"
#include "votes/center_votes.h"

using namespace center_votes;

namespace {

// Times accum2 on the gradients of four ellipses. The images are built before the timed loop, and
// each timed pass clears the 100 x 100 vote grid and fills it again. After the loop an untimed
// sweep counts the strong pairs, which turns the time of a pass into a time per pair.
gradient_images make_images(int side) {
    const double s = side / 256.0;
    const ellipse_shape shapes[] = {
        {70 * s, 80 * s, 11 * s, 7 * s, 0.4},
        {180 * s, 170 * s, 10 * s, 6 * s, -0.7},
        {190 * s, 60 * s, 9 * s, 5 * s, 1.2},
        {60 * s, 190 * s, 12 * s, 9 * s, 0.1},
    };
    return ellipse_gradients(side, side, shapes, 200);
}

void bm_accum2(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const gradient_images img = make_images(side);
    sweep_setup in;
    in.angle = img.angle;
    in.magnitude = img.magnitude;
    in.rows = in.cols = side;
    in.threshold = 1;
    center_grid g;
    std::vector<std::int32_t> grid(100 * 100);
    std::FILE* sink = std::fopen("/dev/null", "w");
    std::int64_t pairs = 0;
    for (auto _ : state) {
        std::fill(grid.begin(), grid.end(), 0);
        accum2(in, g, grid, sink);
        benchmark::DoNotOptimize(grid.data());
    }
    const strong_columns strong = list_strong_columns(img.magnitude, side, side, 1);
    // The threshold of 1 and the 25 x 25 box must match those of the timed sweep, or the time per
    // pair is wrong.
    for_each_strong_pair(strong, side, side, 25, 25, [&](int, int, int, int) { ++pairs; });
    state.counters["pairs"] = static_cast<double>(pairs);
    // The inverted rate is seconds per pair: a pass of 20 ms over 1,000,000 pairs shows as 20 ns.
    state.counters["ns_per_pair"] = benchmark::Counter(
        static_cast<double>(pairs),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    std::fclose(sink);
}
BENCHMARK(bm_accum2)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
