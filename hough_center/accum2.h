#pragma once
// Centre votes: every ellipse of every edge pair's family votes for the grid
// cell of its centre.
//
// Grid layout: ny_center x nx_center counts, cell (iy, ix) at
// iy * nx_center + ix, iy along y (rows), ix along x (columns).

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "common/grid.h"
#include "geometry/conic.h"
#include "geometry/sweep.h"

struct center_grid {
    float y_center0 = 0.0f, y_center1 = 1.0f;
    float x_center0 = 0.0f, x_center1 = 1.0f;
    std::int32_t ny_center = 100, nx_center = 100;
    float max_ecc = 500.0f;  // axis ratio below which an ellipse may vote
};

// 1 when 0 <= iy < ny and 0 <= ix < nx, else 0.
inline int in_range(std::int64_t iy, std::int64_t ny, std::int64_t ix, std::int64_t nx) {
    return iy >= 0 && iy < ny && ix >= 0 && ix < nx ? 1 : 0;
}

// Axis ratio and cell quotients of n members given coefficient by
// coefficient: qy = (cy - y0) / cell_height and qx = (cx - x0) / cell_width
// of each centre, in single precision, ready to truncate.
// Also built for AVX2 and chosen at run time where the processor has it:
// wider vectors of the same IEEE operations, so the same results.
[[gnu::target_clones("avx2", "default")]]
inline void measure_members(const float* __restrict A, const float* __restrict C,
                            const float* __restrict F, const float* __restrict E,
                            const float* __restrict D, const float* __restrict B, std::size_t n,
                            float y0, float cell_height, float x0, float cell_width,
                            float* __restrict ratio, float* __restrict qy, float* __restrict qx) {
    for (std::size_t i = 0; i < n; ++i) {
        const conic_coeffs m{A[i], C[i], F[i], E[i], D[i], B[i]};
        ratio[i] = eccen(m);
        float cx, cy;
        center(cx, cy, m);
        qy[i] = (cy - y0) / cell_height;
        qx[i] = (cx - x0) / cell_width;
    }
}

// The step handler of one run. The cell size divides each range by the
// number of cells. A pair votes at step 1 when that ellipse passes, and
// later only when its cell differs from the last one it voted for (or from
// step 1's cell); ellipses that fail the filters or fall outside the grid
// neither vote nor move that reference.
class center_vote_step {
public:
    // steps sizes the per-pair measure arrays up front.
    center_vote_step(const center_grid& g, std::span<std::int32_t> grid, std::size_t steps = 100)
        : g_(g),
          grid_(grid),
          cell_height_((g.y_center1 - g.y_center0) / static_cast<float>(g.ny_center)),
          cell_width_((g.x_center1 - g.x_center0) / static_cast<float>(g.nx_center)),
          ratio_(steps),
          qy_(steps),
          qx_(steps) {}

    void operator()(std::int32_t s, const conic_coeffs& member, std::int32_t pair_weight) {
        float cx, cy;
        center(cx, cy, member);
        vote(s, eccen(member), (cy - g_.y_center0) / cell_height_, (cx - g_.x_center0) / cell_width_,
             pair_weight);
    }

    // The same votes for a whole pair: the measures first, in loops the
    // compiler can vectorise, then the votes in step order.
    void vote_members(const member_batch& members, std::int32_t pair_weight) {
        const std::size_t n = members.A.size();
        if (ratio_.size() < n) {
            ratio_.resize(n);
            qy_.resize(n);
            qx_.resize(n);
        }
        measure_members(members.A.data(), members.C.data(), members.F.data(), members.E.data(),
                        members.D.data(), members.B.data(), n, g_.y_center0, cell_height_,
                        g_.x_center0, cell_width_, ratio_.data(), qy_.data(), qx_.data());
        for (std::size_t i = 0; i < n; ++i)
            vote(static_cast<std::int32_t>(i + 1), ratio_[i], qy_[i], qx_[i], pair_weight);
    }

private:
    // One step, from the axis ratio r and the centre's cell quotients.
    void vote(std::int32_t s, float r, float qy, float qx, std::int32_t pair_weight) {
        const bool shape_ok = r < g_.max_ecc && static_cast<double>(r) > 1.0;
        const std::int64_t iy = cell_index(qy);
        const std::int64_t ix = cell_index(qx);
        const bool votes = shape_ok && in_range(iy, g_.ny_center, ix, g_.nx_center) == 1;
        if (s == 1) {
            ref_y_ = iy;
            ref_x_ = ix;
            if (votes)
                add_vote(grid_[static_cast<std::size_t>(iy * g_.nx_center + ix)], pair_weight);
            return;
        }
        if (votes && (iy != ref_y_ || ix != ref_x_)) {
            ref_y_ = iy;
            ref_x_ = ix;
            add_vote(grid_[static_cast<std::size_t>(iy * g_.nx_center + ix)], pair_weight);
        }
    }

    center_grid g_;
    std::span<std::int32_t> grid_;
    float cell_height_, cell_width_;
    std::int64_t ref_y_ = no_cell, ref_x_ = no_cell;
    std::vector<float> ratio_, qy_, qx_;  // one pair's measures, reused
};

// Runs the sweep (100 steps per pair, top area 1.0) with the centre votes
// into grid, which the caller has zero-filled with ny_center * nx_center
// cells. The sweep's report lines go to err.
void accum2(sweep_setup sweep, const center_grid& g, std::span<std::int32_t> grid, std::FILE* err);
