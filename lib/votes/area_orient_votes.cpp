/*
 * Sweeps edge pairs into an area-by-orientation grid and holds the array loops that the voting
 * handler runs over a whole pair. accum2 builds one handler over the caller's grid, so votes land
 * there directly. In vote_members the loops follow a fixed order: centres and their marks when the
 * centre filter is on, then areas and their cells, then orientation ratios. They share no state;
 * each result passes on through the caller's arrays.
 */
#include "votes/area_orient_votes.h"

namespace area_orient_votes {

void accum2(sweep_setup sweep, const area_orient_grid& g, std::span<const center_point> centers,
            std::span<std::int32_t> grid, std::FILE* err) {
    // sweep is a by-value copy, so these two settings override the caller's values without
    // changing the caller's own setup.
    sweep.steps = sweep_steps;
    sweep.area_limit = top_area;
    area_orient_vote_step vote_step(g, centers, grid, static_cast<std::size_t>(sweep_steps));
    sweep_edge_pair(sweep, err, vote_step);
}

// The member loops, each built for AVX2 as well and chosen when the
// program starts; the functions the header declares call them. Kept
// internal, so that every compiler gives each one resolver.
namespace {

// The arrays come in the order in which conic_coeffs is filled, A C F E D B; all are float, so a
// swapped pair would still compile.
[[gnu::target_clones("avx2", "default")]] void measure_areas_clones(
    const float* __restrict A, const float* __restrict C, const float* __restrict F,
    const float* __restrict E, const float* __restrict D, const float* __restrict B, std::size_t n,
    float* __restrict out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = area(conic_coeffs{A[i], C[i], F[i], E[i], D[i], B[i]});
}

[[gnu::target_clones("avx2", "default")]] void measure_centers_clones(
    const float* __restrict A, const float* __restrict C, const float* __restrict F,
    const float* __restrict E, const float* __restrict D, const float* __restrict B, std::size_t n,
    float* __restrict cx, float* __restrict cy) {
    for (std::size_t i = 0; i < n; ++i)
        center(cx[i], cy[i], conic_coeffs{A[i], C[i], F[i], E[i], D[i], B[i]});
}

[[gnu::target_clones("avx2", "default")]] void mark_near_centers_clones(
    const float* __restrict cx, const float* __restrict cy, std::size_t n,
    std::span<const center_point> centers, float tolerance, std::int32_t* __restrict near) {
    // The marks are ORed in below, so they must start at 0; with an empty list they stay 0.
    for (std::size_t i = 0; i < n; ++i)
        near[i] = 0;
    // A match does not end the search and & replaces &&, which keeps the inner loop free of
    // branches. The bounds are strict: with tolerance 0.25 and p.x = 0.5, x = 0.75 stays unmarked.
    for (const center_point& p : centers)
        for (std::size_t i = 0; i < n; ++i)
            near[i] |= static_cast<std::int32_t>(n_fabs(cx[i] - p.x) < tolerance) &
                       static_cast<std::int32_t>(n_fabs(cy[i] - p.y) < tolerance);
}

[[gnu::target_clones("avx2", "default")]] void measure_orientation_ratios_clones(
    const float* __restrict A, const float* __restrict C, const float* __restrict F,
    const float* __restrict E, const float* __restrict D, const float* __restrict B, std::size_t n,
    float* __restrict out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = orientation_ratio(conic_coeffs{A[i], C[i], F[i], E[i], D[i], B[i]});
}

[[gnu::target_clones("avx2", "default")]] void area_cells_of_clones(const float* __restrict a,
                                                                    std::size_t n, axis_cells cells,
                                                                    std::int32_t count,
                                                                    std::int32_t* __restrict ia) {
    // With start 0, width 0.25 and count 4, area 0.6 gives q = 2.4 and cell 2; area 0.1 falls into
    // cell 0 and 1.0 into cell 4, so both give -1.
    for (std::size_t i = 0; i < n; ++i)
        ia[i] = area_cell(a[i], cells, count);
}

}  // namespace

void measure_areas(const float* __restrict A, const float* __restrict C, const float* __restrict F,
                   const float* __restrict E, const float* __restrict D, const float* __restrict B,
                   std::size_t n, float* __restrict out) {
    measure_areas_clones(A, C, F, E, D, B, n, out);
}

void measure_centers(const float* __restrict A, const float* __restrict C,
                     const float* __restrict F, const float* __restrict E,
                     const float* __restrict D, const float* __restrict B, std::size_t n,
                     float* __restrict cx, float* __restrict cy) {
    measure_centers_clones(A, C, F, E, D, B, n, cx, cy);
}

void mark_near_centers(const float* __restrict cx, const float* __restrict cy, std::size_t n,
                       std::span<const center_point> centers, float tolerance,
                       std::int32_t* __restrict near) {
    mark_near_centers_clones(cx, cy, n, centers, tolerance, near);
}

// vote_members takes this loop when at least a quarter of the steps have an area cell in the grid:
// of 300 steps, 75 suffice, while 74 are measured one by one.
void measure_orientation_ratios(const float* __restrict A, const float* __restrict C,
                                const float* __restrict F, const float* __restrict E,
                                const float* __restrict D, const float* __restrict B, std::size_t n,
                                float* __restrict out) {
    measure_orientation_ratios_clones(A, C, F, E, D, B, n, out);
}

void area_cells_of(const float* __restrict a, std::size_t n, axis_cells cells, std::int32_t count,
                   std::int32_t* __restrict ia) {
    area_cells_of_clones(a, n, cells, count, ia);
}

}  // namespace area_orient_votes
