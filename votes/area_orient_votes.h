#pragma once
// Area-orientation votes: every ellipse of every edge pair's family votes for
// the grid cell of its area and the angle of its major axis, optionally only
// when its axis ratio lies inside a window and its centre lies near one of a
// list of given centres.
//
// Grid layout: area.cells x orientation.cells counts, cell (ia, io) at
// ia * orientation.cells + io,
// ia along the area (frame units: the image is the unit square, area 1) and
// io along the orientation (radians from the x axis towards y, that is from
// the column direction towards the downward row direction).

#include <cstdint>
#include <cstdio>
#include <span>

#include "common/grid.h"
#include "geometry/conic.h"
#include "geometry/sweep.h"
#include "votes/step_support.h"

namespace area_orient_votes {

using ellipse_pairs::area_orient_grid;
using ellipse_pairs::center_point;

// Members swept per pair and the largest frame area of the top member.
inline constexpr std::int32_t sweep_steps = 300;
inline constexpr double top_area = 0.2;

// 1 when 0 < a < na and 0 < b < nb, else 0: the first cell of either axis
// never votes.
inline int in_range(std::int64_t a, std::int64_t na, std::int64_t b, std::int64_t nb) {
    return a > 0 && a < na && b > 0 && b < nb ? 1 : 0;
}

// The test of a pair's first step; the same as in_range.
inline int in_rangeA(std::int64_t a, std::int64_t na, std::int64_t b, std::int64_t nb) {
    return in_range(a, na, b, nb);
}

// |x| decided in double: x itself when x >= 0 or x is not a number, else -x.
inline float n_fabs(float x) { return static_cast<double>(x) < 0.0 ? -x : x; }

// True when some given centre p has |xc - p.x| < tolerance and
// |yc - p.y| < tolerance (single precision, both strict). Not a number
// passes nothing; an empty list passes nothing.
inline bool near_a_center(float xc, float yc, std::span<const center_point> centers,
                          float tolerance) {
    for (const center_point& p : centers)
        if (n_fabs(xc - p.x) < tolerance && n_fabs(yc - p.y) < tolerance)
            return true;
    return false;
}

// Areas of n members given coefficient by coefficient.
[[gnu::target_clones("avx2", "default")]] inline void measure_areas(
    const float* __restrict A, const float* __restrict C, const float* __restrict F,
    const float* __restrict E, const float* __restrict D, const float* __restrict B, std::size_t n,
    float* __restrict out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = area(conic_coeffs{A[i], C[i], F[i], E[i], D[i], B[i]});
}

// Centres of n members, likewise.
[[gnu::target_clones("avx2", "default")]] inline void measure_centers(
    const float* __restrict A, const float* __restrict C, const float* __restrict F,
    const float* __restrict E, const float* __restrict D, const float* __restrict B, std::size_t n,
    float* __restrict cx, float* __restrict cy) {
    for (std::size_t i = 0; i < n; ++i)
        center(cx[i], cy[i], conic_coeffs{A[i], C[i], F[i], E[i], D[i], B[i]});
}

// near[i] = 1 when centre i (cx[i], cy[i]) passes near_a_center, else 0;
// one pass over the steps per given centre, so that the inner loop
// vectorises.
[[gnu::target_clones("avx2", "default")]] inline void mark_near_centers(
    const float* __restrict cx, const float* __restrict cy, std::size_t n,
    std::span<const center_point> centers, float tolerance, std::int32_t* __restrict near) {
    for (std::size_t i = 0; i < n; ++i)
        near[i] = 0;
    for (const center_point& p : centers)
        for (std::size_t i = 0; i < n; ++i)
            near[i] |= static_cast<std::int32_t>(n_fabs(cx[i] - p.x) < tolerance) &
                       static_cast<std::int32_t>(n_fabs(cy[i] - p.y) < tolerance);
}

// The step handler of one run. The gate of a step is open when its cell is
// in range and each switched-on filter passed; the pair's votes then follow
// reference_cell.
//
// Work is skipped where its result cannot matter: after the first step a
// closed filter or an area outside the grid decides the step before the
// orientation is measured. The votes are those of measuring everything.
class area_orient_vote_step {
public:
    // steps sizes the per-pair measure arrays up front.
    area_orient_vote_step(const area_orient_grid& g, std::span<const center_point> centers,
                          std::span<std::int32_t> grid, std::size_t steps = sweep_steps)
        : g_(g),
          area_cells_(g.area),
          orient_cells_(g.orientation),
          centers_(centers),
          grid_(grid),
          measures_(steps),
          near_(steps) {}

    void operator()(std::int32_t s, const conic_coeffs& member, std::int32_t pair_weight) {
        bool center_pass = true;
        if (g_.center_filter) {
            float xc, yc;
            center(xc, yc, member);
            center_pass = near_a_center(xc, yc, centers_, g_.center_distance);
        }
        vote(s, member, nullptr, center_pass, pair_weight);
    }

    // The same votes for a whole pair, measures first in loops the compiler
    // can vectorise, then the steps in order. With the centre filter on, the
    // centre test runs for all steps and the areas are measured only for the
    // steps that pass it (few do); without it, the areas for all steps.
    void vote_members(const member_batch& m, std::int32_t pair_weight) {
        const std::size_t n = m.A.size();
        measures_.fit(n);
        near_.fit(n);
        if (g_.center_filter) {
            float* cx = measures_[0];
            float* cy = measures_[1];
            std::int32_t* near = near_[0];
            measure_centers(m.A.data(), m.C.data(), m.F.data(), m.E.data(), m.D.data(), m.B.data(),
                            n, cx, cy);
            mark_near_centers(cx, cy, n, centers_, g_.center_distance, near);
            for (std::size_t i = 0; i < n; ++i)
                vote(static_cast<std::int32_t>(i + 1), m[i], nullptr, near[i] != 0, pair_weight);
            return;
        }
        float* areas = measures_[0];
        measure_areas(m.A.data(), m.C.data(), m.F.data(), m.E.data(), m.D.data(), m.B.data(), n,
                      areas);
        for (std::size_t i = 0; i < n; ++i)
            vote(static_cast<std::int32_t>(i + 1), m[i], &areas[i], true, pair_weight);
    }

private:
    // One step. known_area, when given, is the member's area measured in
    // advance; center_pass is the result of the centre test (true when the
    // centre filter is off).
    void vote(std::int32_t s, const conic_coeffs& member, const float* known_area, bool center_pass,
              std::int32_t pair_weight) {
        bool filters_pass = center_pass;
        if (filters_pass && g_.ratio_filter) {
            const float e = eccen(member);
            filters_pass = e<g_.max_axis_ratio&& static_cast<double>(e)> 1.0;
        }
        if (s != 1 && !filters_pass)
            return;
        const std::int64_t ia = area_cells_(known_area != nullptr ? *known_area : area(member));
        if (s != 1 && !(ia > 0 && ia < g_.area.cells))
            return;
        const std::int64_t io = orient_cells_(orientation(member));
        const int inside = s == 1 ? in_rangeA(ia, g_.area.cells, io, g_.orientation.cells)
                                  : in_range(ia, g_.area.cells, io, g_.orientation.cells);
        if (reference_.step(s, {ia, io}, filters_pass && inside == 1))
            add_vote(grid_[static_cast<std::size_t>(ia * g_.orientation.cells + io)], pair_weight);
    }

    area_orient_grid g_;
    axis_cells area_cells_, orient_cells_;
    std::span<const center_point> centers_;
    std::span<std::int32_t> grid_;
    reference_cell<2> reference_;
    measure_arrays<float, 2> measures_;  // the areas, or the centres x and y
    measure_arrays<std::int32_t, 1> near_;
};

// Runs the sweep (sweep_steps members per pair, top area top_area) with the
// area-orientation votes into grid, which the caller has zero-filled with
// area.cells * orientation.cells cells. centers is read only when the centre filter is
// on. The sweep's report lines go to err (none when err is null).
void accum2(sweep_setup sweep, const area_orient_grid& g, std::span<const center_point> centers,
            std::span<std::int32_t> grid, std::FILE* err);

}  // namespace area_orient_votes
