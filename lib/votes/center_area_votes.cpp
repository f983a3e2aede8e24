/*
 * Sweeps edge pairs into a grid over ellipse centre and area, and holds the two array loops behind
 * the whole-pair vote. accum3 gives the sweep a handler that adds votes straight into the caller's
 * grid. In vote_members, measure_members must run before cells_of, which reads the shape results,
 * centres and areas it wrote; the keys and open flags then decide the votes.
 */
#include "votes/center_area_votes.h"

namespace center_area_votes {

void accum3(sweep_setup sweep, const center_area_grid& g, std::span<std::int32_t> grid,
            std::FILE* err) {
    sweep.steps = sweep_steps;
    sweep.area_limit = top_area;
    center_area_vote_step vote_step(g, grid);
    sweep_edge_pair(sweep, err, vote_step);
}

// The member loops, each built for AVX2 as well and chosen when the
// program starts; the functions the header declares call them. Kept
// internal, so that every compiler gives each one resolver.
namespace {

[[gnu::target_clones("avx2", "default")]] void measure_members_clones(
    const float* __restrict A, const float* __restrict C, const float* __restrict F,
    const float* __restrict E, const float* __restrict D, const float* __restrict B, std::size_t n,
    const shape_test& test, std::int32_t* __restrict shape, float* __restrict xc,
    float* __restrict yc, float* __restrict a) {
    for (std::size_t i = 0; i < n; ++i) {
        const conic_coeffs m{A[i], C[i], F[i], E[i], D[i], B[i]};
        float l1, l2;
        eigen_pair(m, l1, l2);
        // Centre and area are still measured when this gives 0; the step is closed later, when
        // cells_of multiplies by shape.
        shape[i] = test.decide(l1, l2);
        center(xc[i], yc[i], m);
        a[i] = area(m);
    }
}

[[gnu::target_clones("avx2", "default")]] std::int32_t cells_of_clones(
    const std::int32_t* __restrict shape, const float* __restrict xc, const float* __restrict yc,
    const float* __restrict a, std::size_t n, axis_cells y, axis_cells x, axis_cells ar,
    const center_area_grid& g, std::int32_t* __restrict key, std::int32_t* __restrict open) {
    // A negative count is taken as 0, an axis with no cells, so every step then falls outside the
    // grid.
    const std::int32_t ny = std::max(g.y.cells, 0), nx = std::max(g.x.cells, 0),
                       na = std::max(g.area.cells, 0);
    std::int32_t doubtful = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t iy = axis_index_of(yc[i], y);
        const std::int32_t ix = axis_index_of(xc[i], x);
        const std::int32_t ia = axis_index_of(a[i], ar);
        const std::int32_t inside = index_below(iy, ny) & index_below(ix, nx) & index_below(ia, na);
        // With nx = 10 and na = 5, cell (2, 3, 4) gets key (2 * 10 + 3) * 5 + 4 = 119.
        key[i] = inside != 0 ? (iy * nx + ix) * na + ia : -1;
        open[i] = shape[i] * inside;
        // The shift turns 0 and 1 into 0 and 2 into 1, so one undecided step inside the grid makes
        // the result 1. vote_members then settles the open flags before voting; an undecided step
        // outside is already 0 and costs nothing more.
        doubtful |= open[i] >> 1;
    }
    return doubtful;
}

}  // namespace

void measure_members(const float* __restrict A, const float* __restrict C,
                     const float* __restrict F, const float* __restrict E,
                     const float* __restrict D, const float* __restrict B, std::size_t n,
                     const shape_test& test, std::int32_t* __restrict shape, float* __restrict xc,
                     float* __restrict yc, float* __restrict a) {
    measure_members_clones(A, C, F, E, D, B, n, test, shape, xc, yc, a);
}

std::int32_t cells_of(const std::int32_t* __restrict shape, const float* __restrict xc,
                      const float* __restrict yc, const float* __restrict a, std::size_t n,
                      axis_cells y, axis_cells x, axis_cells ar, const center_area_grid& g,
                      std::int32_t* __restrict key, std::int32_t* __restrict open) {
    return cells_of_clones(shape, xc, yc, a, n, y, x, ar, g, key, open);
}

}  // namespace center_area_votes
