#pragma once
// Centre-and-area votes: every ellipse of every edge pair's family votes for
// the grid cell of its centre and its area together.
//
// Grid layout: y.cells x x.cells x area.cells counts, cell (iy, ix, ia) at
// (iy * x.cells + ix) * area.cells + ia; iy along y (rows, slowest), ix along x
// (columns), ia along the area (fastest). Centres are in frame units (the
// image is the unit square), areas in fractions of the image area.

#include <algorithm>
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

// The shape test, centre and area of n members given coefficient by
// coefficient: shape[i] is shape_test::decide on the member's eigenvalues
// (1 pass, 0 fail, 2 left to the exact ratio).
void measure_members(const float* __restrict A, const float* __restrict C,
                     const float* __restrict F, const float* __restrict E,
                     const float* __restrict D, const float* __restrict B, std::size_t n,
                     const shape_test& test, std::int32_t* __restrict shape, float* __restrict xc,
                     float* __restrict yc, float* __restrict a);

// The index of a grid axis that a value falls into, as axis_cells finds it,
// when it lies in 0 .. count - 1; a negative value or one of at least count
// otherwise. A select rather than a branch keeps the conversion defined.
inline std::int32_t axis_index_of(float v, const axis_cells& cells) {
    const float q = (v - cells.start) / cells.width;
    const bool fits = (q >= -2147483648.0f) & (q < 2147483648.0f);
    return static_cast<std::int32_t>(fits ? q : -2147483648.0f);
}

// The cells of n members from their measures, as vote() finds them: key[i]
// the grid index (iy * x.cells + ix) * area.cells + ia of the member's cell,
// or -1 outside the grid, and open[i] = shape[i] inside the grid, 0 outside
// (so 2 where the exact ratio must decide). Returns 1 when any step is left
// so.
std::int32_t cells_of(const std::int32_t* __restrict shape, const float* __restrict xc,
                      const float* __restrict yc, const float* __restrict a, std::size_t n,
                      axis_cells y, axis_cells x, axis_cells ar, const center_area_grid& g,
                      std::int32_t* __restrict key, std::int32_t* __restrict open);

// The step handler of one run. An ellipse passes the shape test when its
// axis ratio lies below max_ratio (compared in single precision) and above 1
// (in double): a ratio that is not a number fails, and so does a circle.
// The pair's votes then follow reference_cell over all three indices.
class center_area_vote_step {
public:
    // steps sizes the per-pair measure arrays up front.
    center_area_vote_step(const center_area_grid& g, std::span<std::int32_t> grid,
                          std::size_t steps = sweep_steps)
        : g_(g),
          y_(g.y),
          x_(g.x),
          area_(g.area),
          shape_(g.max_ratio),
          grid_(grid),
          measures_(steps),
          cells_(steps) {}

    void operator()(std::int32_t s, const conic_coeffs& member, std::int32_t pair_weight) {
        float xc, yc;
        center(xc, yc, member);
        vote(s, eccen(member), xc, yc, area(member), pair_weight);
    }

    // The same votes for a whole pair: the measures and cells first, in
    // loops the compiler can vectorise, then the reference rule on the cell
    // keys (equal keys are equal cells wherever a step is open).
    void vote_members(const member_batch& members, std::int32_t pair_weight) {
        const std::size_t n = members.A.size();
        if (n == 0)
            return;
        measures_.fit(n);
        cells_.fit(n);
        float* xc = measures_[0];
        float* yc = measures_[1];
        float* a = measures_[2];
        std::int32_t* shape = cells_[0];
        std::int32_t* key = cells_[1];
        std::int32_t* open = cells_[2];
        measure_members(members.A.data(), members.C.data(), members.F.data(), members.E.data(),
                        members.D.data(), members.B.data(), n, shape_, shape, xc, yc, a);
        if (cells_of(shape, xc, yc, a, n, y_, x_, area_, g_, key, open) != 0)
            shape_.settle(open, n, members);
        vote_changes(key, open, n, grid_, pair_weight);
    }

private:
    void vote(std::int32_t s, float r, float xc, float yc, float a, std::int32_t pair_weight) {
        const bool shape_ok = r<g_.max_ratio&& static_cast<double>(r)> 1.0;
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
    shape_test shape_;
    std::span<std::int32_t> grid_;
    reference_cell<3> reference_;
    measure_arrays<float, 3> measures_;      // centre x and y, area of one pair
    measure_arrays<std::int32_t, 3> cells_;  // shape, key and open of its steps
};

// Runs the sweep (sweep_steps members per pair, top area top_area) with the
// centre-and-area votes into grid, which the caller has zero-filled with
// y.cells * x.cells * area.cells cells. The sweep's report lines go to err (none when
// err is null).
void accum3(sweep_setup sweep, const center_area_grid& g, std::span<std::int32_t> grid,
            std::FILE* err);

}  // namespace center_area_votes
