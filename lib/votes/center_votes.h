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

// One coefficient per array and member, for the AVX2 member loops.
struct coefficient_arrays {
    float *A, *C, *F, *E, *D, *B;
    conic_coeffs operator[](std::size_t i) const { return {A[i], C[i], F[i], E[i], D[i], B[i]}; }
};

// The AVX2 forms of the member loops. The votes need the cell of every
// step but the shape only where it can change them (vote_families), so the
// two are apart. Call them only when has_avx2().
//
// key[i] and out's coefficients for i < n: the cell key that cells_of gives
// the member of family f at lambda[i] (-1 outside the grid), and the member
// (family_member), with the same bits. Each array has room for n rounded up
// to a multiple of 8.
void member_keys_avx2(const conic_family& f, const float* lambda, std::size_t n,
                      const member_constants& m, std::int32_t* key, const coefficient_arrays& out);

// shape[k] for k < count: shape_test::decide on the eigenvalues of member
// index[k] of `in` (1 pass, 0 fail, 2 left to the exact ratio), as
// measure_members gives it; returns 1 when any is 2.
std::int32_t member_shapes_avx2(const coefficient_arrays& in, const std::uint32_t* index,
                                std::size_t count, const member_constants& m, std::int32_t* shape);

// The steps that begin runs of the n cell keys, in order, into starts
// (room for n); returns their count. Step 0 always; step 1 when its cell
// lies in the grid; a later step when its cell lies in the grid and differs
// from the step before's.
std::size_t run_starts_avx2(const std::int32_t* key, std::size_t n, std::uint32_t* starts);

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
          cells_(steps),
          group_coeffs_(group * steps + 8),
          group_cells_(group * steps + 8),
          runs_(group * steps + 8) {}

    void operator()(std::int32_t s, const conic_coeffs& member, std::int32_t pair_weight) {
        float cx, cy;
        center(cx, cy, member);
        vote(s, eccen(member), (cy - y_.start) / y_.width, (cx - x_.start) / x_.width, pair_weight);
    }

    // The same votes for pairs in order: pair p of family families[p],
    // its steps' lambdas at lambdas[p * n ..] and its weight weights[p].
    // The cells first, in loops that run vectorised, then the reference
    // rule in step order on the cell keys (equal keys are equal cells
    // wherever a step is open).
    void vote_families(std::span<const conic_family> families,
                       std::span<const std::int32_t> weights, const float* lambdas, std::size_t n) {
        if (n == 0)
            return;
        if (avx2_) {
            for (std::size_t p0 = 0; p0 < families.size(); p0 += group)
                vote_group(families.subspan(p0, std::min(group, families.size() - p0)),
                           weights.subspan(p0), lambdas + p0 * n, n);
            return;
        }
        for (std::size_t p = 0; p < families.size(); ++p)
            vote_plain(families[p], lambdas + p * n, n, weights[p]);
    }

private:
    // The plain path for one pair.
    void vote_plain(const conic_family& f, const float* lambda, std::size_t n,
                    std::int32_t pair_weight) {
        cells_.fit(n);
        coeffs_.fit(n);
        measures_.fit(n);
        std::int32_t* shape = cells_[0];
        std::int32_t* key = cells_[1];
        std::int32_t* open = cells_[2];
        float* qy = measures_[0];
        float* qx = measures_[1];
        family_members(f, lambda, n, coeffs_[0], coeffs_[1], coeffs_[2], coeffs_[3], coeffs_[4],
                       coeffs_[5]);
        measure_members(coeffs_[0], coeffs_[1], coeffs_[2], coeffs_[3], coeffs_[4], coeffs_[5], n,
                        y_, x_, shape_, shape, qy, qx);
        if (cells_of(shape, qy, qx, n, g_, key, open) != 0)
            shape_.settle(open, n, family_view{f, lambda});
        vote_changes(key, open, n, grid_, pair_weight);
    }

    // The AVX2 path for up to `group` pairs (center_votes.cpp). reference_
    // cell's rule, on runs of steps with one cell: a run (a step of its own
    // for step 0) leaves the reference at its cell when any of its steps is
    // open, and then votes unless the reference was that cell already; a
    // run with no open step changes nothing. So a run needs the shape of
    // its first step, and of the later ones only while none has passed;
    // runs outside the grid need none. The shapes of all the group's runs
    // are found together, so that their long chains of steps overlap.
    static constexpr std::size_t group = 8;
    void vote_group(std::span<const conic_family> families, std::span<const std::int32_t> weights,
                    const float* lambdas, std::size_t n);

    // shape[k] for members index[k] of in, k < count: 1 when the member
    // passes the shape test, 0 when it fails.
    void settle_listed(const coefficient_arrays& in, const std::uint32_t* index, std::size_t count,
                       std::int32_t* shape) const;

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
    measure_arrays<float, 6> coeffs_;        // A, C, F, E, D, B of one pair's members
    measure_arrays<float, 2> measures_;      // qy, qx of one pair
    measure_arrays<std::int32_t, 3> cells_;  // shape, key and open of one pair's steps
    // The AVX2 path's arrays for a group of pairs: the members'
    // coefficients; the cell keys, the runs' shapes and the shapes of the
    // later steps of failed runs; the runs' first steps, those later steps,
    // the failed runs and where each one's later steps begin.
    measure_arrays<float, 6> group_coeffs_;
    measure_arrays<std::int32_t, 3> group_cells_;
    measure_arrays<std::uint32_t, 4> runs_;
};

// Runs the sweep (sweep_steps members per pair, top area top_area) with the
// centre votes into grid, which the caller has zero-filled with y.cells * x.cells
// cells. The sweep's report lines go to err (none when err is null).
void accum2(sweep_setup sweep, const center_grid& g, std::span<std::int32_t> grid, std::FILE* err);

}  // namespace center_votes
