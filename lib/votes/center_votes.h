#pragma once
// Centre votes: every ellipse of every edge pair's family votes for the grid
// cell of its centre.
//
// Grid layout: y.cells x x.cells counts, cell (iy, ix) at iy * x.cells + ix,
// iy along y
// (rows), ix along x (columns), both in frame units (the image is the
// unit square).

#include <algorithm>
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

// The index of a grid axis that a single-precision quotient truncates to,
// toward zero, when it lies in 0 .. cells - 1; a negative value otherwise
// (not a number and everything beyond the 32-bit range included). The
// quotient is replaced first where a conversion would not be defined, by a
// select rather than a branch, so that the loops calling this vectorise.
inline std::int32_t axis_index(float quotient) {
    const bool fits = (quotient >= -2147483648.0f) & (quotient < 2147483648.0f);
    return static_cast<std::int32_t>(fits ? quotient : -2147483648.0f);
}

// The shape test and cell quotients of n members given coefficient by
// coefficient: shape[i] is shape_test::decide on the member's eigenvalues
// (1 pass, 0 fail, 2 left to the exact ratio), qy = (cy - y.start) /
// y.width and qx = (cx - x.start) / x.width of each centre, in single
// precision, ready to truncate.
void measure_members(const float* __restrict A, const float* __restrict C,
                     const float* __restrict F, const float* __restrict E,
                     const float* __restrict D, const float* __restrict B, std::size_t n,
                     axis_cells y, axis_cells x, const shape_test& test,
                     std::int32_t* __restrict shape, float* __restrict qy, float* __restrict qx);

// The cells of n members from their measures (measure_members), as vote()
// finds them: key[i] is the grid index iy * x.cells + ix of member i's
// centre cell, or -1 when the cell lies outside the grid (two such cells
// never meet a cell of the grid, so one key serves them all), and open[i]
// is 1 when the member passes the shape test and its cell lies in the grid,
// 0 when either fails, 2 when the cell lies in the grid and the shape is
// left to the exact ratio; returns 1 when any step is left so. Kept apart
// from measure_members so that both loops stay free of branches.
std::int32_t cells_of(const std::int32_t* __restrict shape, const float* __restrict qy,
                      const float* __restrict qx, std::size_t n, const center_grid& g,
                      std::int32_t* __restrict key, std::int32_t* __restrict open);

// What the AVX2 member loop needs of a run, worked out once: the grid's
// axes and cell counts (at least 0), decide()'s constants, and thresholds
// on l1 against l2 times them for a test in single precision that runs
// ahead of decide(). Each single threshold is decide()'s squared midpoint
// widened by a relative 2^-20 and rounded outwards; the product with l2
// rounds once more (2^-24), so a member that this test decides lies beyond
// decide()'s own thresholds (2^-20 against 1e-13 and a few roundings) and
// decide() gives it the same answer. single is set when decide() decides at
// all and the products stay normal and finite for 2^-60 <= l2 <= 2^60;
// other members take decide()'s steps.
struct member_constants {
    axis_cells y, x;
    std::int32_t ny, nx;
    bool fast;
    double limit_sq, one_sq;
    bool single;
    float below_limit, above_limit, below_one, above_one;
};

member_constants make_member_constants(const center_grid& g, const shape_test& test);

// The AVX2 form of family_members, measure_members and cells_of in one
// pass: key[i] and open[i] of the member of family f at lambda[i], for i <
// n, with the same bits; returns 1 when any step is left to the exact
// ratio. Call only when has_avx2().
std::int32_t family_cells_avx2(const conic_family& f, const float* lambda, std::size_t n,
                               const member_constants& m, std::int32_t* key, std::int32_t* open);

// The AVX2 form of vote_changes, the same votes in the same order; list
// and voted are room for n keys each. Call only when has_avx2().
void vote_changes_avx2(const std::int32_t* key, const std::int32_t* open, std::size_t n,
                       std::int32_t* list, std::int32_t* voted, std::span<std::int32_t> grid,
                       std::int32_t weight);

// Whether the processor runs AVX2.
bool has_avx2();

// Which form of the member loop a step handler runs: the plain loops
// (vectorised by the compiler), or the AVX2 forms where the processor has
// them.
enum class member_path { plain, best };

// The members of family f at the given lambdas, formed one at a time when
// asked for (as family_members forms them).
struct family_view {
    const conic_family& f;
    const float* lambda;
    conic_coeffs operator[](std::size_t i) const { return family_member(f, lambda[i]); }
};

// The step handler of one run. An ellipse passes when its axis ratio lies
// below max_ratio (compared in single precision) and above 1 (in double): a
// ratio that is not a number fails, and so does a circle. The pair's votes
// then follow reference_cell.
class center_vote_step {
public:
    // steps sizes the per-pair measure arrays up front.
    center_vote_step(const center_grid& g, std::span<std::int32_t> grid,
                     std::size_t steps = sweep_steps, member_path path = member_path::best)
        : g_(g),
          y_(g.y),
          x_(g.x),
          shape_(g.max_ratio),
          grid_(grid),
          avx2_(path == member_path::best && has_avx2()),
          constants_(make_member_constants(g, shape_)),
          coeffs_(steps),
          measures_(steps),
          cells_(steps) {}

    void operator()(std::int32_t s, const conic_coeffs& member, std::int32_t pair_weight) {
        float cx, cy;
        center(cx, cy, member);
        vote(s, eccen(member), (cy - y_.start) / y_.width, (cx - x_.start) / x_.width, pair_weight);
    }

    // The same votes for a whole pair, the member of family f at each
    // lambda in turn: the cells first, in loops that run vectorised, then
    // the reference rule in step order on the cell keys (equal keys are
    // equal cells wherever a step is open).
    void vote_family(const conic_family& f, std::span<const float> lambdas,
                     std::int32_t pair_weight) {
        const std::size_t n = lambdas.size();
        if (n == 0)
            return;
        cells_.fit(n);
        std::int32_t* shape = cells_[0];
        std::int32_t* key = cells_[1];
        std::int32_t* open = cells_[2];
        if (avx2_) {
            const std::int32_t doubtful =
                family_cells_avx2(f, lambdas.data(), n, constants_, key, open);
            if (doubtful != 0)
                shape_.settle(open, n, family_view{f, lambdas.data()});
            vote_changes_avx2(key, open, n, shape, cells_[3], grid_, pair_weight);
            return;
        }
        coeffs_.fit(n);
        measures_.fit(n);
        float* qy = measures_[0];
        float* qx = measures_[1];
        family_members(f, lambdas.data(), n, coeffs_[0], coeffs_[1], coeffs_[2], coeffs_[3],
                       coeffs_[4], coeffs_[5]);
        measure_members(coeffs_[0], coeffs_[1], coeffs_[2], coeffs_[3], coeffs_[4], coeffs_[5], n,
                        y_, x_, shape_, shape, qy, qx);
        if (cells_of(shape, qy, qx, n, g_, key, open) != 0)
            shape_.settle(open, n, family_view{f, lambdas.data()});
        vote_changes(key, open, n, grid_, pair_weight);
    }

private:
    // One step, from the axis ratio r and the centre's cell quotients.
    void vote(std::int32_t s, float r, float qy, float qx, std::int32_t pair_weight) {
        const bool shape_ok = r<g_.max_ratio&& static_cast<double>(r)> 1.0;
        const std::int64_t iy = cell_index(qy);
        const std::int64_t ix = cell_index(qx);
        const bool open = shape_ok && in_range(iy, g_.y.cells, ix, g_.x.cells) == 1;
        if (reference_.step(s, {iy, ix}, open))
            add_vote(grid_[static_cast<std::size_t>(iy * g_.x.cells + ix)], pair_weight);
    }

    center_grid g_;
    axis_cells y_, x_;
    shape_test shape_;
    std::span<std::int32_t> grid_;
    reference_cell<2> reference_;
    bool avx2_;
    member_constants constants_;
    measure_arrays<float, 6> coeffs_;    // A, C, F, E, D, B of one pair's members
    measure_arrays<float, 2> measures_;  // qy, qx of one pair
    // shape (or, on the AVX2 path, the vote scan's list), key, open and
    // the voted cells of one pair's steps
    measure_arrays<std::int32_t, 4> cells_;
};

// Runs the sweep (sweep_steps members per pair, top area top_area) with the
// centre votes into grid, which the caller has zero-filled with y.cells * x.cells
// cells. The sweep's report lines go to err (none when err is null).
void accum2(sweep_setup sweep, const center_grid& g, std::span<std::int32_t> grid, std::FILE* err);

}  // namespace center_votes
