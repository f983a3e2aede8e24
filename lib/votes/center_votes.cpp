#include "votes/center_votes.h"

#include <cmath>

namespace center_votes {

void accum2(sweep_setup sweep, const center_grid& g, std::span<std::int32_t> grid, std::FILE* err) {
    sweep.steps = sweep_steps;
    sweep.area_limit = top_area;
    center_vote_step vote_step(g, grid);
    sweep_edge_pair(sweep, err, vote_step);
}

bool has_avx2() { return __builtin_cpu_supports("avx2") != 0; }

namespace {

// The float nearest v, moved one step down (or up) when it lies above (or
// below) v.
float round_down(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -INFINITY) : f;
}

float round_up(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, INFINITY) : f;
}

}  // namespace

member_constants make_member_constants(const center_grid& g, const shape_test& test) {
    const shape_test::fast_form form = test.fast_constants();
    constexpr double margin = 0x1p-20;
    member_constants m{axis_cells(g.y),
                       axis_cells(g.x),
                       std::max(g.y.cells, 0),
                       std::max(g.x.cells, 0),
                       form.fast,
                       form.limit_sq,
                       form.one_sq,
                       false,
                       0.0f,
                       0.0f,
                       0.0f,
                       0.0f};
    m.single = form.fast && form.limit_sq * (1.0 + margin) < 0x1p60;
    if (m.single) {
        m.below_limit = round_down(form.limit_sq * (1.0 - margin));
        m.above_limit = round_up(form.limit_sq * (1.0 + margin));
        m.below_one = round_down(form.one_sq * (1.0 - margin));
        m.above_one = round_up(form.one_sq * (1.0 + margin));
    }
    return m;
}

// The member loops, each built for AVX2 as well and chosen when the
// program starts; the functions the header declares call them. Kept
// internal, so that every compiler gives each one resolver.
namespace {

[[gnu::target_clones("avx2", "default")]] void measure_members_clones(
    const float* __restrict A, const float* __restrict C, const float* __restrict F,
    const float* __restrict E, const float* __restrict D, const float* __restrict B, std::size_t n,
    axis_cells y, axis_cells x, const shape_test& test, std::int32_t* __restrict shape,
    float* __restrict qy, float* __restrict qx) {
    for (std::size_t i = 0; i < n; ++i) {
        const conic_coeffs m{A[i], C[i], F[i], E[i], D[i], B[i]};
        float l1, l2;
        eigen_pair(m, l1, l2);
        shape[i] = test.decide(l1, l2);
        float cx, cy;
        center(cx, cy, m);
        qy[i] = (cy - y.start) / y.width;
        qx[i] = (cx - x.start) / x.width;
    }
}

[[gnu::target_clones("avx2", "default")]] std::int32_t cells_of_clones(
    const std::int32_t* __restrict shape, const float* __restrict qy, const float* __restrict qx,
    std::size_t n, const center_grid& g, std::int32_t* __restrict key,
    std::int32_t* __restrict open) {
    // A grid axis without cells holds no cell (and the unsigned tests below
    // need cells >= 0).
    const std::int32_t ny = std::max(g.y.cells, 0), nx = std::max(g.x.cells, 0);
    std::int32_t doubtful = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t iy = axis_index(qy[i]);
        const std::int32_t ix = axis_index(qx[i]);
        const std::int32_t inside = index_below(iy, ny) & index_below(ix, nx);
        key[i] = inside != 0 ? iy * nx + ix : -1;
        open[i] = shape[i] * inside;
        doubtful |= open[i] >> 1;
    }
    return doubtful;
}

}  // namespace

void measure_members(const float* __restrict A, const float* __restrict C,
                     const float* __restrict F, const float* __restrict E,
                     const float* __restrict D, const float* __restrict B, std::size_t n,
                     axis_cells y, axis_cells x, const shape_test& test,
                     std::int32_t* __restrict shape, float* __restrict qy, float* __restrict qx) {
    measure_members_clones(A, C, F, E, D, B, n, y, x, test, shape, qy, qx);
}

std::int32_t cells_of(const std::int32_t* __restrict shape, const float* __restrict qy,
                      const float* __restrict qx, std::size_t n, const center_grid& g,
                      std::int32_t* __restrict key, std::int32_t* __restrict open) {
    return cells_of_clones(shape, qy, qx, n, g, key, open);
}

}  // namespace center_votes
