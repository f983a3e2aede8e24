#pragma once
// Centre votes: every ellipse of every edge pair's family votes for the grid
// cell of its centre.
//
// Grid layout: ny_center x nx_center counts, cell (iy, ix) at
// iy * nx_center + ix, iy along y (rows), ix along x (columns).

#include <cstdint>
#include <cstdio>
#include <span>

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

// The step handler of one run. The cell size divides each range by the
// number of cells. A pair votes at step 1 when that ellipse passes, and
// later only when its cell differs from the last one it voted for (or from
// step 1's cell); ellipses that fail the filters or fall outside the grid
// neither vote nor move that reference.
class center_vote_step {
public:
    center_vote_step(const center_grid& g, std::span<std::int32_t> grid)
        : g_(g),
          grid_(grid),
          cell_height_((g.y_center1 - g.y_center0) / static_cast<float>(g.ny_center)),
          cell_width_((g.x_center1 - g.x_center0) / static_cast<float>(g.nx_center)) {}

    void operator()(std::int32_t s, const conic_coeffs& member, std::int32_t pair_weight) {
        const float r = eccen(member);
        const bool shape_ok = r < g_.max_ecc && static_cast<double>(r) > 1.0;
        float cx, cy;
        center(cx, cy, member);
        const std::int64_t iy = cell_index((cy - g_.y_center0) / cell_height_);
        const std::int64_t ix = cell_index((cx - g_.x_center0) / cell_width_);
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

private:
    center_grid g_;
    std::span<std::int32_t> grid_;
    float cell_height_, cell_width_;
    std::int64_t ref_y_ = no_cell, ref_x_ = no_cell;
};

// Runs the sweep (100 steps per pair, top area 1.0) with the centre votes
// into grid, which the caller has zero-filled with ny_center * nx_center
// cells. The sweep's report lines go to err.
void accum2(sweep_setup sweep, const center_grid& g, std::span<std::int32_t> grid, std::FILE* err);
