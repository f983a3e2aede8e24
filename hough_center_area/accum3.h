#pragma once
// Centre-and-area votes: every ellipse of every edge pair's family votes for
// the grid cell of its centre and its area together.
//
// Grid layout: ny x nx x na counts, cell (iy, ix, ia) at (iy * nx + ix) * na + ia;
// iy along y (rows, slowest), ix along x (columns), ia along the area
// (fastest). Centres are in frame units (the image is the unit square), areas
// in fractions of the image area.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "common/grid.h"
#include "geometry/conic.h"
#include "geometry/sweep.h"

struct center_area_grid {
    float y_center0 = 0.0f, y_center1 = 1.0f;
    float x_center0 = 0.0f, x_center1 = 1.0f;
    float area0 = 0.0f, area1 = 1.0f;
    std::int32_t ny = 100, nx = 100, na = 100;
    float max_ecc = 500.0f;  // axis ratio below which an ellipse may vote
};

// True when 0 <= iy < ny, 0 <= ix < nx and 0 <= ia < na.
inline bool in_range(std::int64_t iy, std::int64_t ny, std::int64_t ix, std::int64_t nx,
                     std::int64_t ia, std::int64_t na) {
    return iy >= 0 && iy < ny && ix >= 0 && ix < nx && ia >= 0 && ia < na;
}

// Axis ratio, centre and area of n members given coefficient by coefficient.
// Also built for AVX2 and chosen at run time where the processor has it:
// wider vectors of the same IEEE operations, so the same results.
[[gnu::target_clones("avx2", "default")]]
inline void measure_members(const float* __restrict A, const float* __restrict C,
                            const float* __restrict F, const float* __restrict E,
                            const float* __restrict D, const float* __restrict B, std::size_t n,
                            float* __restrict ratio, float* __restrict xc, float* __restrict yc,
                            float* __restrict a) {
    for (std::size_t i = 0; i < n; ++i) {
        const conic_coeffs m{A[i], C[i], F[i], E[i], D[i], B[i]};
        ratio[i] = eccen(m);
        center(xc[i], yc[i], m);
        a[i] = area(m);
    }
}

// The step handler of one run. An ellipse passes the shape test when its
// axis ratio lies below max_ecc (compared in single precision) and above 1
// (in double): a ratio that is not a number fails, and so does a circle.
// Each axis's cell width divides its range by its number of cells. A pair
// votes at step 1 when that ellipse passes, and later only when its cell
// differs from the last one it voted for (or from step 1's cell) in at least
// one of the three indices; ellipses that fail the shape test or fall outside
// the grid neither vote nor move that reference. A quotient that is not
// finite gives no_cell, which no grid cell equals, and the indices are
// compared with != so that no difference is ever formed.
class center_area_vote_step {
public:
    // steps sizes the per-pair measure arrays up front.
    center_area_vote_step(const center_area_grid& g, std::span<std::int32_t> grid,
                          std::size_t steps = 100)
        : g_(g),
          grid_(grid),
          wy_((g.y_center1 - g.y_center0) / static_cast<float>(g.ny)),
          wx_((g.x_center1 - g.x_center0) / static_cast<float>(g.nx)),
          wa_((g.area1 - g.area0) / static_cast<float>(g.na)),
          ratio_(steps),
          xc_(steps),
          yc_(steps),
          a_(steps) {}

    void operator()(std::int32_t s, const conic_coeffs& member, std::int32_t pair_weight) {
        float xc, yc;
        center(xc, yc, member);
        vote(s, eccen(member), xc, yc, area(member), pair_weight);
    }

    // The same votes for a whole pair: the measures first, in loops the
    // compiler can vectorise, then the votes in step order.
    void vote_members(const member_batch& members, std::int32_t pair_weight) {
        const std::size_t n = members.A.size();
        if (ratio_.size() < n) {
            ratio_.resize(n);
            xc_.resize(n);
            yc_.resize(n);
            a_.resize(n);
        }
        measure_members(members.A.data(), members.C.data(), members.F.data(), members.E.data(),
                        members.D.data(), members.B.data(), n, ratio_.data(), xc_.data(), yc_.data(),
                        a_.data());
        for (std::size_t i = 0; i < n; ++i)
            vote(static_cast<std::int32_t>(i + 1), ratio_[i], xc_[i], yc_[i], a_[i], pair_weight);
    }

private:
    void vote(std::int32_t s, float r, float xc, float yc, float a, std::int32_t pair_weight) {
        const bool shape_ok = r < g_.max_ecc && static_cast<double>(r) > 1.0;
        // After step 1 an ellipse that fails the shape test changes nothing.
        if (!shape_ok && s != 1)
            return;
        const std::int64_t iy = cell_index((yc - g_.y_center0) / wy_);
        const std::int64_t ix = cell_index((xc - g_.x_center0) / wx_);
        const std::int64_t ia = cell_index((a - g_.area0) / wa_);
        const bool votes = shape_ok && in_range(iy, g_.ny, ix, g_.nx, ia, g_.na);
        if (s == 1) {
            ref_y_ = iy;
            ref_x_ = ix;
            ref_a_ = ia;
            if (votes)
                add_vote(cell(iy, ix, ia), pair_weight);
            return;
        }
        if (votes && (iy != ref_y_ || ix != ref_x_ || ia != ref_a_)) {
            ref_y_ = iy;
            ref_x_ = ix;
            ref_a_ = ia;
            add_vote(cell(iy, ix, ia), pair_weight);
        }
    }

    std::int32_t& cell(std::int64_t iy, std::int64_t ix, std::int64_t ia) {
        return grid_[static_cast<std::size_t>((iy * g_.nx + ix) * g_.na + ia)];
    }

    center_area_grid g_;
    std::span<std::int32_t> grid_;
    float wy_, wx_, wa_;
    std::int64_t ref_y_ = no_cell, ref_x_ = no_cell, ref_a_ = no_cell;
    std::vector<float> ratio_, xc_, yc_, a_;  // one pair's measures, reused
};

// Runs the sweep (100 steps per pair, top area 1.0) with the centre-and-area
// votes into grid, which the caller has zero-filled with ny * nx * na cells.
// The sweep's report lines go to err.
void accum3(sweep_setup sweep, const center_area_grid& g, std::span<std::int32_t> grid,
            std::FILE* err);
