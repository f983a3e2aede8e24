// Speed of the center-area finder's parts: the accumulation (sweep and step
// handler) on images of several sides and ellipse counts, the step handler
// alone, and the 26-neighbour peak search over the default grid of a million
// cells.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>
#include <vector>

#include "hough_front/gradient_input.h"
#include "peaks/peaks.h"
#include "scenes/scenes.h"
#include "votes/center_area_votes.h"

namespace {

using namespace center_area_votes;

// The benchmark input: a square gradient pair of count ellipses.
gradient_images scene_gradients(int side, int count) {
    return ellipse_gradients(side, side, grid_scene(side, count), 200);
}

struct null_stream {
    std::FILE* f = std::fopen("/dev/null", "w");
    ~null_stream() { std::fclose(f); }
};

sweep_setup setup_for(const gradient_images& g, std::int32_t threshold) {
    sweep_setup s;
    s.angle = g.angle;
    s.magnitude = g.magnitude;
    s.rows = g.rows;
    s.cols = g.cols;
    s.threshold = threshold;
    return s;
}

// The edge threshold of a default run: one pixel in a hundred.
std::int32_t default_threshold(const gradient_images& g) {
    const null_stream sink;
    const std::int32_t picsize = g.rows * g.cols;
    return select_edge_threshold(g.magnitude, picsize, -1, 1, false, {sink.f, sink.f}).threshold;
}

// Counts the steps of one sweep, for a rate per swept ellipse.
std::int64_t count_steps(const sweep_setup& s) {
    const null_stream sink;
    std::int64_t steps = 0;
    sweep_edge_pair(s, sink.f, [&](std::int32_t, const conic_coeffs&, std::int32_t) { ++steps; });
    return steps;
}

void accumulation(benchmark::State& state) {
    const gradient_images g =
        scene_gradients(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const sweep_setup s = setup_for(g, default_threshold(g));
    const center_area_grid axes;
    std::vector<std::int32_t> grid(100 * 100 * 100);
    const null_stream sink;
    for (auto _ : state) {
        std::fill(grid.begin(), grid.end(), 0);
        accum3(s, axes, grid, sink.f);
        benchmark::DoNotOptimize(grid.data());
    }
    state.SetItemsProcessed(state.iterations() * count_steps(s));
}
BENCHMARK(accumulation)
    ->Args({512, 8})
    ->Args({1024, 16})
    ->Args({2048, 64})
    ->Unit(benchmark::kMillisecond);

void vote_step_alone(benchmark::State& state) {
    // The members of real pairs, gathered once coefficient by coefficient,
    // then handed to the step handler a pair (100 steps) at a time.
    const gradient_images g = scene_gradients(512, 8);
    const sweep_setup s = setup_for(g, default_threshold(g));
    std::vector<float> A, C, F, E, D, B;
    {
        const null_stream sink;
        sweep_edge_pair(s, sink.f, [&](std::int32_t, const conic_coeffs& c, std::int32_t) {
            A.push_back(c.A);
            C.push_back(c.C);
            F.push_back(c.F);
            E.push_back(c.E);
            D.push_back(c.D);
            B.push_back(c.B);
        });
    }
    const std::size_t pairs = A.size() / 100;
    const center_area_grid axes;
    std::vector<std::int32_t> grid(100 * 100 * 100);
    for (auto _ : state) {
        center_area_vote_step step(axes, grid);
        for (std::size_t p = 0; p < pairs; ++p) {
            const auto part = [&](const std::vector<float>& v) {
                return std::span(v).subspan(p * 100, 100);
            };
            step.vote_members({part(A), part(C), part(F), part(E), part(D), part(B)}, 400);
        }
        benchmark::DoNotOptimize(grid.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pairs * 100));
}
BENCHMARK(vote_step_alone)->Unit(benchmark::kMillisecond);

void peak_search(benchmark::State& state) {
    const gradient_images g = scene_gradients(512, 8);
    const sweep_setup s = setup_for(g, default_threshold(g));
    const center_area_grid axes;
    std::vector<std::int32_t> grid(100 * 100 * 100);
    const null_stream sink;
    accum3(s, axes, grid, sink.f);
    std::vector<std::int32_t> marks(grid.size());
    for (auto _ : state) {
        std::fill(marks.begin(), marks.end(), 0);
        const max_cell best = find_max_cell(grid, 100, 100, 100, sink.f);
        find_local_maxima(grid, 100, 100, 100, marks, sink.f);
        const std::vector<peak_record> records = gather_peaks(grid, marks, 100, 100, 100);
        benchmark::DoNotOptimize(best);
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(peak_search)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
