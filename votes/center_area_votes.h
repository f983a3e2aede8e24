#pragma once
// Centre-and-area votes: every ellipse of every edge pair's family votes for
// the grid cell of its centre and its area together.
//
// Grid layout: y.cells x x.cells x area.cells counts, cell (iy, ix, ia) at
// (iy * x.cells + ix) * area.cells + ia; iy along y (rows, slowest), ix along x
// (columns), ia along the area (fastest). Centres are in frame units (the
// image is the unit square), areas in fractions of the image area.

#include <cstdint>
#include <cstdio>
#include <span>

#include "common/grid.h"
#include "geometry/conic.h"
#include "geometry/sweep.h"
#include "votes/step_support.h"

namespace center_area_votes {

using ellipse_pairs::center_area_grid;

// Members swept per pair and the largest frame area of the top member.
inline constexpr std::int32_t sweep_steps = 100;
inline constexpr double top_area = 1.0;

// True when 0 <= iy < ny, 0 <= ix < nx and 0 <= ia < na.
inline bool in_range(std::int64_t iy, std::int64_t ny, std::int64_t ix, std::int64_t nx,
                     std::int64_t ia, std::int64_t na) {
    return iy >= 0 && iy < ny && ix >= 0 && ix < nx && ia >= 0 && ia < na;
}

// Axis ratio, centre and area of n members given coefficient by coefficient.
[[gnu::target_clones("avx2", "default")]] inline void measure_members(
    const float* __restrict A, const float* __restrict C, const float* __restrict F,
    const float* __restrict E, const float* __restrict D, const float* __restrict B, std::size_t n,
    float* __restrict ratio, float* __restrict xc, float* __restrict yc, float* __restrict a) {
    for (std::size_t i = 0; i < n; ++i) {
        const conic_coeffs m{A[i], C[i], F[i], E[i], D[i], B[i]};
        ratio[i] = eccen(m);
        center(xc[i], yc[i], m);
        a[i] = area(m);
    }
}

// The step handler of one run. An ellipse passes the shape test when its
// axis ratio lies below max_axis_ratio (compared in single precision) and above 1
// (in double): a ratio that is not a number fails, and so does a circle.
// The pair's votes then follow reference_cell over all three indices.
class center_area_vote_step {
public:
    // steps sizes the per-pair measure arrays up front.
    center_area_vote_step(const center_area_grid& g, std::span<std::int32_t> grid,
                          std::size_t steps = sweep_steps)
        : g_(g), y_(g.y), x_(g.x), area_(g.area), grid_(grid), measures_(steps) {}

    void operator()(std::int32_t s, const conic_coeffs& member, std::int32_t pair_weight) {
        float xc, yc;
        center(xc, yc, member);
        vote(s, eccen(member), xc, yc, area(member), pair_weight);
    }

    // The same votes for a whole pair: the measures first, in loops the
    // compiler can vectorise, then the votes in step order.
    void vote_members(const member_batch& members, std::int32_t pair_weight) {
        const std::size_t n = members.A.size();
        measures_.fit(n);
        float* ratio = measures_[0];
        float* xc = measures_[1];
        float* yc = measures_[2];
        float* a = measures_[3];
        measure_members(members.A.data(), members.C.data(), members.F.data(), members.E.data(),
                        members.D.data(), members.B.data(), n, ratio, xc, yc, a);
        for (std::size_t i = 0; i < n; ++i)
            vote(static_cast<std::int32_t>(i + 1), ratio[i], xc[i], yc[i], a[i], pair_weight);
    }

private:
    void vote(std::int32_t s, float r, float xc, float yc, float a, std::int32_t pair_weight) {
        const bool shape_ok = r<g_.max_axis_ratio&& static_cast<double>(r)> 1.0;
        // After step 1 an ellipse that fails the shape test changes nothing.
        if (!shape_ok && s != 1)
            return;
        const std::int64_t iy = y_(yc);
        const std::int64_t ix = x_(xc);
        const std::int64_t ia = area_(a);
        const bool open = shape_ok && in_range(iy, g_.y.cells, ix, g_.x.cells, ia, g_.area.cells);
        if (reference_.step(s, {iy, ix, ia}, open))
            add_vote(grid_[static_cast<std::size_t>((iy * g_.x.cells + ix) * g_.area.cells + ia)],
                     pair_weight);
    }

    center_area_grid g_;
    axis_cells y_, x_, area_;
    std::span<std::int32_t> grid_;
    reference_cell<3> reference_;
    measure_arrays<float, 4> measures_;  // ratio, centre x and y, area of one pair
};

// Runs the sweep (sweep_steps members per pair, top area top_area) with the
// centre-and-area votes into grid, which the caller has zero-filled with
// y.cells * x.cells * area.cells cells. The sweep's report lines go to err (none when
// err is null).
void accum3(sweep_setup sweep, const center_area_grid& g, std::span<std::int32_t> grid,
            std::FILE* err);

}  // namespace center_area_votes
