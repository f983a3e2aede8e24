// The area-orientation votes of hough_area_orient: the edge-pair sweep with
// accum2's step handler, on generated gradient images of ellipses, with the
// filters off and with the centre filter on the true centres.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "scenes/synthetic.h"
#include "votes/area_orient_votes.h"

using namespace area_orient_votes;

namespace {

std::vector<ellipse_shape> make_shapes(int side) {
    const double s = side / 256.0;
    return {
        {70 * s, 80 * s, 11 * s, 7 * s, 0.4},
        {180 * s, 170 * s, 10 * s, 6 * s, -0.7},
        {190 * s, 60 * s, 9 * s, 5 * s, 1.2},
        {60 * s, 190 * s, 12 * s, 9 * s, 0.1},
    };
}

// The same handler seen only through its per-step call, so that the sweep
// hands it one member at a time: the measure of what the batch path gains.
struct per_step_only {
    area_orient_vote_step& inner;
    void operator()(std::int32_t s, const conic_coeffs& member, std::int32_t w) {
        inner(s, member, w);
    }
};

// range(0): image side; range(1): 1 for the centre filter (tolerance 0.02)
// on the true centres; range(2): search box side.
template <bool batch>
void bm_accum2(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const std::vector<ellipse_shape> shapes = make_shapes(side);
    const gradient_images img = ellipse_gradients(side, side, shapes, 200);
    sweep_setup in;
    in.angle = img.angle;
    in.magnitude = img.magnitude;
    in.rows = in.cols = side;
    in.threshold = 1;
    in.box_width = in.box_height = static_cast<std::int32_t>(state.range(2));
    area_orient_grid g;
    std::vector<center_point> centers;
    if (state.range(1) != 0) {
        g.center_filter = true;
        g.center_distance = 0.02f;
        for (const ellipse_shape& e : shapes)
            centers.push_back({static_cast<float>(e.cx / side), static_cast<float>(e.cy / side)});
    }
    std::vector<std::int32_t> grid(100 * 100);
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        std::fill(grid.begin(), grid.end(), 0);
        if constexpr (batch) {
            accum2(in, g, centers, grid, sink);
        } else {
            sweep_setup per_step = in;
            per_step.steps = 300;
            per_step.area_limit = 0.2;
            area_orient_vote_step handler(g, centers, grid);
            sweep_edge_pair(per_step, sink, per_step_only{handler});
        }
        benchmark::DoNotOptimize(grid.data());
    }
    std::int64_t pairs = 0;
    const strong_columns strong = list_strong_columns(img.magnitude, side, side, 1);
    for_each_strong_pair(strong, side, side, in.box_width, in.box_height,
                         [&](int, int, int, int) { ++pairs; });
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["ns_per_step"] = benchmark::Counter(
        static_cast<double>(pairs) * 300.0,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    std::fclose(sink);
}
void cases(benchmark::internal::Benchmark* b) {
    b->Args({256, 0, 25})
        ->Args({256, 1, 25})
        ->Args({1024, 0, 25})
        ->Args({1024, 1, 25})
        ->Args({1024, 1, 60});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(bm_accum2<true>)->Name("accum2")->Apply(cases);
BENCHMARK(bm_accum2<false>)->Name("accum2_per_step")->Apply(cases);

}  // namespace

BENCHMARK_MAIN();
