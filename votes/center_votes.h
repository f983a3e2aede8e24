#pragma once
// Centre votes: every ellipse of every edge pair's family votes for the grid
// cell of its centre.
//
// Grid layout: y.cells x x.cells counts, cell (iy, ix) at iy * x.cells + ix,
// iy along y
// (rows), ix along x (columns), both in frame units (the image is the
// unit square).

#include <cstdint>
#include <cstdio>
#include <span>

#include "common/grid.h"
#include "geometry/conic.h"
#include "geometry/sweep.h"
#include "votes/step_support.h"

namespace center_votes {

using ellipse_pairs::center_grid;

// Members swept per pair and the largest frame area of the top member.
inline constexpr std::int32_t sweep_steps = 100;
inline constexpr double top_area = 1.0;

// 1 when 0 <= iy < ny and 0 <= ix < nx, else 0.
inline int in_range(std::int64_t iy, std::int64_t ny, std::int64_t ix, std::int64_t nx) {
    return iy >= 0 && iy < ny && ix >= 0 && ix < nx ? 1 : 0;
}

// Axis ratio and cell quotients of n members given coefficient by
// coefficient: qy = (cy - y.start) / y.width and qx = (cx - x.start) / x.width of
// each centre, in single precision, ready to truncate.
[[gnu::target_clones("avx2", "default")]] inline void measure_members(
    const float* __restrict A, const float* __restrict C, const float* __restrict F,
    const float* __restrict E, const float* __restrict D, const float* __restrict B, std::size_t n,
    axis_cells y, axis_cells x, float* __restrict ratio, float* __restrict qy,
    float* __restrict qx) {
    for (std::size_t i = 0; i < n; ++i) {
        const conic_coeffs m{A[i], C[i], F[i], E[i], D[i], B[i]};
        ratio[i] = eccen(m);
        float cx, cy;
        center(cx, cy, m);
        qy[i] = (cy - y.start) / y.width;
        qx[i] = (cx - x.start) / x.width;
    }
}

// The step handler of one run. An ellipse passes when its axis ratio lies
// below max_axis_ratio (compared in single precision) and above 1 (in double): a
// ratio that is not a number fails, and so does a circle. The pair's votes
// then follow reference_cell.
class center_vote_step {
public:
    // steps sizes the per-pair measure arrays up front.
    center_vote_step(const center_grid& g, std::span<std::int32_t> grid,
                     std::size_t steps = sweep_steps)
        : g_(g), y_(g.y), x_(g.x), grid_(grid), measures_(steps) {}

    void operator()(std::int32_t s, const conic_coeffs& member, std::int32_t pair_weight) {
        float cx, cy;
        center(cx, cy, member);
        vote(s, eccen(member), (cy - y_.start) / y_.width, (cx - x_.start) / x_.width, pair_weight);
    }

    // The same votes for a whole pair: the measures first, in loops the
    // compiler can vectorise, then the votes in step order.
    void vote_members(const member_batch& members, std::int32_t pair_weight) {
        const std::size_t n = members.A.size();
        measures_.fit(n);
        float* ratio = measures_[0];
        float* qy = measures_[1];
        float* qx = measures_[2];
        measure_members(members.A.data(), members.C.data(), members.F.data(), members.E.data(),
                        members.D.data(), members.B.data(), n, y_, x_, ratio, qy, qx);
        for (std::size_t i = 0; i < n; ++i)
            vote(static_cast<std::int32_t>(i + 1), ratio[i], qy[i], qx[i], pair_weight);
    }

private:
    // One step, from the axis ratio r and the centre's cell quotients.
    void vote(std::int32_t s, float r, float qy, float qx, std::int32_t pair_weight) {
        const bool shape_ok = r<g_.max_axis_ratio&& static_cast<double>(r)> 1.0;
        const std::int64_t iy = cell_index(qy);
        const std::int64_t ix = cell_index(qx);
        const bool open = shape_ok && in_range(iy, g_.y.cells, ix, g_.x.cells) == 1;
        if (reference_.step(s, {iy, ix}, open))
            add_vote(grid_[static_cast<std::size_t>(iy * g_.x.cells + ix)], pair_weight);
    }

    center_grid g_;
    axis_cells y_, x_;
    std::span<std::int32_t> grid_;
    reference_cell<2> reference_;
    measure_arrays<float, 3> measures_;  // ratio, qy, qx of one pair
};

// Runs the sweep (sweep_steps members per pair, top area top_area) with the
// centre votes into grid, which the caller has zero-filled with y.cells * x.cells
// cells. The sweep's report lines go to err (none when err is null).
void accum2(sweep_setup sweep, const center_grid& g, std::span<std::int32_t> grid, std::FILE* err);

}  // namespace center_votes
