#include "votes/center_votes.h"

namespace center_votes {

void accum2(sweep_setup sweep, const center_grid& g, std::span<std::int32_t> grid, std::FILE* err) {
    sweep.steps = sweep_steps;
    sweep.area_limit = top_area;
    center_vote_step vote_step(g, grid);
    sweep_edge_pair(sweep, err, vote_step);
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
