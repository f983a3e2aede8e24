/*
 * Turns the members of swept conic families into weighted votes in a grid of centre cells. accum2
 * hands the sweep a center_vote_step, which adds to the caller's grid directly. On the AVX2 path,
 * vote_group takes up to eight pairs at once: it keys every step's cell, cuts the steps into runs,
 * tests shapes only where a run needs them, then votes in step order. On the plain path,
 * measure_members and cells_of handle one pair in two loops, the second reading what the first
 * wrote.
 */
#include "votes/center_votes.h"

#include <cmath>

namespace center_votes {

// The setup arrives by value, so fixing its step count and area limit leaves the caller's copy
// alone. The same step count is the default that center_vote_step sizes its arrays for.
void accum2(sweep_setup sweep, const center_grid& g, std::span<std::int32_t> grid, std::FILE* err) {
    sweep.steps = sweep_steps;
    sweep.area_limit = top_area;
    center_vote_step vote_step(g, grid);
    sweep_edge_pair(sweep, err, vote_step);
}

bool has_avx2() { return __builtin_cpu_supports("avx2") != 0; }

namespace {

// The float nearest v, moved one step down (or up) when it lies above (or
// below) v.
float round_down(double v) {
    const float f = static_cast<float>(v);
    // The cast rounds to nearest, so one step is enough to cross back over v. For v = 0.1 the
    // nearest float is about 0.1000000015, so this returns the float below it, about 0.0999999940,
    // while round_up keeps the nearest.
    return static_cast<double>(f) > v ? std::nextafter(f, -INFINITY) : f;
}

float round_up(double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, INFINITY) : f;
}

}  // namespace

member_constants make_member_constants(const center_grid& g, const shape_test& test) {
    const shape_test::fast_form form = test.fast_constants();
    constexpr double margin = 0x1p-20;
    member_constants m{axis_cells(g.y),
                       axis_cells(g.x),
                       std::max(g.y.cells, 0),
                       std::max(g.x.cells, 0),
                       form.fast,
                       form.limit_sq,
                       form.one_sq,
                       false,
                       0.0f,
                       0.0f,
                       0.0f,
                       0.0f};
    // With the widened limit below 2^60 and l2 at most 2^60, the product stays below 2^120, well
    // inside single range. When this is false the thresholds stay zero and shapes8 skips the
    // single-precision test.
    m.single = form.fast && form.limit_sq * (1.0 + margin) < 0x1p60;
    if (m.single) {
        // Rounding away from each midpoint only widens the undecided band. With limit_sq = 4 the
        // band runs from 4 - 2^-18 to 4 + 2^-18, and a member whose l1 / l2 falls inside it goes
        // on to the double-precision test.
        m.below_limit = round_down(form.limit_sq * (1.0 - margin));
        m.above_limit = round_up(form.limit_sq * (1.0 + margin));
        m.below_one = round_down(form.one_sq * (1.0 - margin));
        m.above_one = round_up(form.one_sq * (1.0 + margin));
    }
    return m;
}

void center_vote_step::settle_listed(const coefficient_arrays& in, const std::uint32_t* index,
                                     std::size_t count, std::int32_t* shape) const {
    // A return of 0 means that no entry is 2. Otherwise only the entries equal to 2 are worked out
    // again, so on return each is 0 or 1; vote_group relies on this, since it takes any nonzero
    // shape as a pass.
    if (member_shapes_avx2(in, index, count, constants_, shape) == 0)
        return;
    for (std::size_t k = 0; k < count; ++k)
        if (shape[k] == 2) {
            float l1, l2;
            eigen_pair(in[index[k]], l1, l2);
            shape[k] = shape_.exact(l1, l2) ? 1 : 0;
        }
}

void center_vote_step::vote_group(std::span<const conic_family> families,
                                  std::span<const std::int32_t> weights, const float* lambdas,
                                  std::size_t n) {
    const std::size_t pairs = families.size();
    // The 8 spare entries take the overrun of the last pair, because the AVX2 loops store whole
    // blocks of eight.
    const std::size_t room = pairs * n + 8;
    group_coeffs_.fit(room);
    group_cells_.fit(room);
    runs_.fit(room);
    const coefficient_arrays coeffs{group_coeffs_[0], group_coeffs_[1], group_coeffs_[2],
                                    group_coeffs_[3], group_coeffs_[4], group_coeffs_[5]};
    std::int32_t* key = group_cells_[0];
    std::int32_t* run_shape = group_cells_[1];
    std::int32_t* rest_shape = group_cells_[2];
    std::uint32_t* run_step = runs_[0];  // a run's first step, as an index into the arrays
    std::uint32_t* rest_step = runs_[1];
    std::uint32_t* failed = runs_[2];
    std::uint32_t* rest_begin = runs_[3];
    std::size_t run_begin[group + 1];
    // The cells of every step and the runs, pair by pair.
    std::size_t runs = 0;
    // Pairs must go in ascending order: with n = 100, a pair's block stores reach 104 entries and
    // spill into the next pair's first four, which that pair then overwrites.
    for (std::size_t q = 0; q < pairs; ++q) {
        const std::size_t base = q * n;
        member_keys_avx2(families[q], lambdas + base, n, constants_, key + base,
                         {coeffs.A + base, coeffs.C + base, coeffs.F + base, coeffs.E + base,
                          coeffs.D + base, coeffs.B + base});
        run_begin[q] = runs;
        const std::size_t count = run_starts_avx2(key + base, n, run_step + runs);
        for (std::size_t r = runs; r < runs + count; ++r)
            run_step[r] += static_cast<std::uint32_t>(base);
        runs += count;
    }
    // The closing entry lets the loops below read run_begin[q + 1] for the last pair too.
    run_begin[pairs] = runs;
    // The shapes of the runs' first steps, then of the later steps of the
    // runs whose first step failed (each pair's first run is step 0 alone).
    settle_listed(coeffs, run_step, runs, run_shape);
    // A failed run's later steps lie together in rest_step, from
    // rest_begin[c] for the c-th failed run failed[c].
    std::size_t more = 0, failed_runs = 0;
    for (std::size_t q = 0; q < pairs; ++q) {
        const std::size_t end = (q + 1) * n;
        for (std::size_t r = run_begin[q] + 1; r < run_begin[q + 1]; ++r) {
            if (run_shape[r] != 0)
                continue;
            failed[failed_runs] = static_cast<std::uint32_t>(r);
            rest_begin[failed_runs++] = static_cast<std::uint32_t>(more);
            const std::int32_t cell = key[run_step[r]];
            // The bound at end matters because the next pair may begin in the same cell, and its
            // steps must not join this run.
            for (std::size_t i = run_step[r] + 1; i < end && key[i] == cell; ++i)
                rest_step[more++] = static_cast<std::uint32_t>(i);
        }
    }
    if (more > 0) {
        settle_listed(coeffs, rest_step, more, rest_shape);
        rest_begin[failed_runs] = static_cast<std::uint32_t>(more);
        for (std::size_t c = 0; c < failed_runs; ++c) {
            // A failed run of a single step has an empty range here, so it stays failed.
            std::int32_t passed = 0;
            for (std::size_t j = rest_begin[c]; j < rest_begin[c + 1]; ++j)
                passed |= rest_shape[j];
            run_shape[failed[c]] = passed;
        }
    }
    // The votes, pair by pair in step order.
    for (std::size_t q = 0; q < pairs; ++q) {
        const std::int32_t weight = weights[q];
        std::int32_t reference = key[q * n];
        // Step 0 is listed as a run even when its key is -1, so the key must be checked before it
        // indexes the grid. Its cell becomes the reference whether or not it votes.
        if (reference >= 0 && run_shape[run_begin[q]] != 0)
            add_vote(grid_[static_cast<std::size_t>(reference)], weight);
        // For keys 5, 5, 5, -1, 5, 7 the runs start at steps 0, 1, 4 and 5. If step 0 fails and
        // the other runs pass, the runs at 1 and 4 match reference 5 and add nothing; only step 5
        // votes, in cell 7. A failed run leaves the reference as it was.
        for (std::size_t r = run_begin[q] + 1; r < run_begin[q + 1]; ++r) {
            if (run_shape[r] == 0)
                continue;
            const std::int32_t cell = key[run_step[r]];
            if (cell != reference)
                add_vote(grid_[static_cast<std::size_t>(cell)], weight);
            reference = cell;
        }
    }
}

// The member loops, each built for AVX2 as well and chosen when the
// program starts; the functions the header declares call them. Kept
// internal, so that every compiler gives each one resolver.
namespace {

[[gnu::target_clones("avx2", "default")]] void measure_members_clones(
    const float* __restrict A, const float* __restrict C, const float* __restrict F,
    const float* __restrict E, const float* __restrict D, const float* __restrict B, std::size_t n,
    axis_cells y, axis_cells x, const shape_test& test, std::int32_t* __restrict shape,
    float* __restrict qy, float* __restrict qx) {
    for (std::size_t i = 0; i < n; ++i) {
        const conic_coeffs m{A[i], C[i], F[i], E[i], D[i], B[i]};
        float l1, l2;
        eigen_pair(m, l1, l2);
        shape[i] = test.decide(l1, l2);
        float cx, cy;
        center(cx, cy, m);
        qy[i] = (cy - y.start) / y.width;
        qx[i] = (cx - x.start) / x.width;
    }
}

[[gnu::target_clones("avx2", "default")]] std::int32_t cells_of_clones(
    const std::int32_t* __restrict shape, const float* __restrict qy, const float* __restrict qx,
    std::size_t n, const center_grid& g, std::int32_t* __restrict key,
    std::int32_t* __restrict open) {
    // A grid axis without cells holds no cell (and the unsigned tests below
    // need cells >= 0).
    const std::int32_t ny = std::max(g.y.cells, 0), nx = std::max(g.x.cells, 0);
    std::int32_t doubtful = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Truncation is toward zero, so a quotient of -0.5 gives index 0 and counts as the first
        // cell, while -1.0 falls outside.
        const std::int32_t iy = axis_index(qy[i]);
        const std::int32_t ix = axis_index(qx[i]);
        const std::int32_t inside = index_below(iy, ny) & index_below(ix, nx);
        // With nx = 10, row 3 and column 4 give key 34.
        key[i] = inside != 0 ? iy * nx + ix : -1;
        open[i] = shape[i] * inside;
        // The shift keeps only the value 2: 2 >> 1 is 1, while 0 and 1 give 0. A doubtful shape
        // outside the grid was already zeroed by the product, so it never asks for the exact
        // ratio.
        doubtful |= open[i] >> 1;
    }
    return doubtful;
}

}  // namespace

void measure_members(const float* __restrict A, const float* __restrict C,
                     const float* __restrict F, const float* __restrict E,
                     const float* __restrict D, const float* __restrict B, std::size_t n,
                     axis_cells y, axis_cells x, const shape_test& test,
                     std::int32_t* __restrict shape, float* __restrict qy, float* __restrict qx) {
    measure_members_clones(A, C, F, E, D, B, n, y, x, test, shape, qy, qx);
}

// Call after measure_members has filled shape, qy and qx. On a nonzero return, vote_plain settles
// the entries of open that are still 2 before it counts votes.
std::int32_t cells_of(const std::int32_t* __restrict shape, const float* __restrict qy,
                      const float* __restrict qx, std::size_t n, const center_grid& g,
                      std::int32_t* __restrict key, std::int32_t* __restrict open) {
    return cells_of_clones(shape, qy, qx, n, g, key, open);
}

}  // namespace center_votes
