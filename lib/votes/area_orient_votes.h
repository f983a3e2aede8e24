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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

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
void measure_areas(const float* __restrict A, const float* __restrict C, const float* __restrict F,
                   const float* __restrict E, const float* __restrict D, const float* __restrict B,
                   std::size_t n, float* __restrict out);

// Centres of n members, likewise.
void measure_centers(const float* __restrict A, const float* __restrict C,
                     const float* __restrict F, const float* __restrict E,
                     const float* __restrict D, const float* __restrict B, std::size_t n,
                     float* __restrict cx, float* __restrict cy);

// near[i] = 1 when centre i (cx[i], cy[i]) passes near_a_center, else 0;
// one pass over the steps per given centre, so that the inner loop
// vectorises.
void mark_near_centers(const float* __restrict cx, const float* __restrict cy, std::size_t n,
                       std::span<const center_point> centers, float tolerance,
                       std::int32_t* __restrict near);

// orientation_ratio of n members given coefficient by coefficient.
void measure_orientation_ratios(const float* __restrict A, const float* __restrict C,
                                const float* __restrict F, const float* __restrict E,
                                const float* __restrict D, const float* __restrict B, std::size_t n,
                                float* __restrict out);

// The orientation cell of a member from its orientation_ratio v, without the
// arc tangent. The cell index io(v) = orient(float(atan(v))) only grows with
// v (each step is monotonic), so it is fixed by the thresholds T_j, the
// least float v with io(v) >= j, found once per grid by bisection on the
// floats in order, each probe computing io exactly. A member whose v lies
// within four floats of a threshold (where a last-bit wobble of atan could
// matter) takes the arc tangent itself, as does every member when the axis
// is not a finite, increasing one, or when the cell quotient of the steepest
// angles (atan of plus or minus infinity) leaves the 32-bit range: io is no
// cell there, on both sides of the axis, and so not monotonic.
class orientation_index_table {
public:
    explicit orientation_index_table(const axis_cells& cells, std::int32_t count)
        : cells_(cells), count_(count) {
        usable_ = count >= 2 && count <= 4096 && std::isfinite(cells.start) &&
                  std::isfinite(cells.width) && cells.width > 0.0f &&
                  exact(-std::numeric_limits<float>::infinity()) != no_cell &&
                  exact(std::numeric_limits<float>::infinity()) != no_cell;
        if (!usable_)
            return;
        threshold_.resize(static_cast<std::size_t>(count) + 1);
        const std::uint32_t lowest = order(-std::numeric_limits<float>::infinity());
        const std::uint32_t highest = order(std::numeric_limits<float>::infinity());
        for (std::int32_t j = 1; j <= count; ++j) {
            // The least ordered float in [lowest, highest + 1) with io >= j;
            // highest + 1 stands for "none".
            std::uint64_t lo = lowest, hi = std::uint64_t{highest} + 1;
            while (lo < hi) {
                const std::uint64_t mid = lo + (hi - lo) / 2;
                if (exact(from_order(static_cast<std::uint32_t>(mid))) >= j)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            threshold_[static_cast<std::size_t>(j)] = lo;
        }
    }

    // io(v) when it lies in 1 .. count - 1, else -1 (not a number
    // included), with `guess` a likely answer to start from.
    std::int32_t inside_index(float v, std::int32_t guess) const {
        if (!usable_ || std::isnan(v))
            return in_range_or_not(exact(v));
        const std::uint64_t key = order(v);
        // Threshold j is the first key with io >= j; io(v) is the largest j
        // with threshold_[j] <= key (0 or less when none is).
        std::int32_t j = std::clamp(guess, 0, count_);
        while (j < count_ && threshold_[static_cast<std::size_t>(j) + 1] <= key)
            ++j;
        while (j > 0 && threshold_[static_cast<std::size_t>(j)] > key)
            --j;
        const bool near_below = j >= 1 && key - threshold_[static_cast<std::size_t>(j)] <= 4;
        const bool near_above =
            j < count_ && threshold_[static_cast<std::size_t>(j) + 1] - key <= 4;
        if (near_below || near_above)
            return in_range_or_not(exact(v));
        return j >= 1 && j < count_ ? j : -1;
    }

private:
    std::int64_t exact(float v) const {
        return cells_(static_cast<float>(std::atan(static_cast<double>(v))));
    }
    std::int32_t in_range_or_not(std::int64_t io) const {
        return io > 0 && io < count_ ? static_cast<std::int32_t>(io) : -1;
    }
    // The floats in their order as unsigned integers, -0 just below +0.
    static std::uint32_t order(float f) {
        std::uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return (u & 0x80000000u) != 0 ? ~u : u | 0x80000000u;
    }
    static float from_order(std::uint32_t k) {
        const std::uint32_t u = (k & 0x80000000u) != 0 ? k & 0x7fffffffu : ~k;
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    }

    axis_cells cells_;
    std::int32_t count_;
    bool usable_ = false;
    std::vector<std::uint64_t> threshold_;  // index 1 .. count
};

// The area cell index of an area when it lies in 1 .. count - 1, else -1
// (the first cell never votes); a select keeps the conversion defined.
inline std::int32_t area_cell(float a, axis_cells cells, std::int32_t count) {
    const float q = (a - cells.start) / cells.width;
    const bool fits = (q >= -2147483648.0f) & (q < 2147483648.0f);
    const auto index = static_cast<std::int32_t>(fits ? q : -2147483648.0f);
    return ((index > 0) & (index < count)) ? index : -1;
}

// area_cell of n areas.
void area_cells_of(const float* __restrict a, std::size_t n, axis_cells cells, std::int32_t count,
                   std::int32_t* __restrict ia);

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
          orient_table_(orient_cells_, g.orientation.cells),
          shape_(g.max_ratio),
          centers_(centers),
          grid_(grid),
          measures_(steps),
          cells_(steps) {}

    void operator()(std::int32_t s, const conic_coeffs& member, std::int32_t pair_weight) {
        bool center_pass = true;
        if (g_.center_filter) {
            float xc, yc;
            center(xc, yc, member);
            center_pass = near_a_center(xc, yc, centers_, g_.center_distance);
        }
        vote(s, member, nullptr, center_pass, pair_weight);
    }

    // The same votes for a whole pair: the filters, areas and cells first,
    // in loops the compiler can vectorise where they are most of the work,
    // then the reference rule on cell keys (vote_changes). A step's
    // orientation is measured only where it can matter: its area cell lies
    // in the grid, and it is the first step or its filters pass.
    void vote_members(const member_batch& m, std::int32_t pair_weight) {
        const std::size_t n = m.A.size();
        if (n == 0)
            return;
        measures_.fit(n);
        cells_.fit(n);
        std::int32_t* pass = cells_[0];
        std::int32_t* key = cells_[2];
        std::int32_t* open = cells_[3];
        if (g_.center_filter) {
            float* cx = measures_[0];
            float* cy = measures_[1];
            measure_centers(m.A.data(), m.C.data(), m.F.data(), m.E.data(), m.D.data(), m.B.data(),
                            n, cx, cy);
            mark_near_centers(cx, cy, n, centers_, g_.center_distance, pass);
        } else {
            std::fill(pass, pass + n, 1);
        }
        if (g_.ratio_filter)
            for (std::size_t i = 0; i < n; ++i)
                if (pass[i] != 0) {
                    float l1, l2;
                    eigen_pair(m[i], l1, l2);
                    const std::int32_t d = shape_.decide(l1, l2);
                    pass[i] = d == 2 ? static_cast<std::int32_t>(shape_.exact(l1, l2)) : d;
                }
        // Only the first step (whose cell becomes the reference whatever its
        // filters say) and the steps whose filters pass can change the
        // votes: a closed step neither votes nor moves the reference. Their
        // indices, gathered without branches, in step order.
        std::int32_t* steps = cells_[1];
        std::size_t count = 0;
        if (g_.center_filter || g_.ratio_filter) {
            for (std::size_t i = 0; i < n; ++i) {
                steps[count] = static_cast<std::int32_t>(i);
                count += static_cast<std::size_t>((i == 0) | (pass[i] != 0));
            }
        } else {
            for (std::size_t i = 0; i < n; ++i)
                steps[i] = static_cast<std::int32_t>(i);
            count = n;
        }
        // Their areas, then the orientations of those whose area cell lies
        // in the grid: each in a vectorised loop over all steps when many
        // are needed, one by one when few are (the centre filter lets few
        // steps through, small ellipses few areas).
        float* areas = measures_[0];
        float* ratio = measures_[1];
        std::int32_t* area_index = cells_[4];
        if (count * 4 >= n) {
            measure_areas(m.A.data(), m.C.data(), m.F.data(), m.E.data(), m.D.data(), m.B.data(), n,
                          areas);
            area_cells_of(areas, n, area_cells_, g_.area.cells, area_index);
        } else {
            for (std::size_t j = 0; j < count; ++j) {
                const auto i = static_cast<std::size_t>(steps[j]);
                area_index[i] = area_cell(area(m[i]), area_cells_, g_.area.cells);
            }
        }
        std::size_t inside = 0;
        for (std::size_t j = 0; j < count; ++j) {
            key[j] = area_index[steps[j]];
            inside += static_cast<std::size_t>(key[j] >= 0);
        }
        if (inside * 4 >= n)
            measure_orientation_ratios(m.A.data(), m.C.data(), m.F.data(), m.E.data(), m.D.data(),
                                       m.B.data(), n, ratio);
        else
            for (std::size_t j = 0; j < count; ++j)
                if (key[j] >= 0)
                    ratio[steps[j]] = orientation_ratio(m[static_cast<std::size_t>(steps[j])]);
        std::int32_t guess = 0;
        for (std::size_t j = 0; j < count; ++j) {
            const auto i = static_cast<std::size_t>(steps[j]);
            const std::int32_t ia = key[j];
            key[j] = -1;
            open[j] = 0;
            if (ia < 0)
                continue;
            const std::int32_t io = orient_table_.inside_index(ratio[i], guess);
            if (io < 0)
                continue;
            guess = io;
            key[j] = ia * g_.orientation.cells + io;
            open[j] = pass[i];
        }
        vote_changes(key, open, count, grid_, pair_weight);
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
            filters_pass = e<g_.max_ratio&& static_cast<double>(e)> 1.0;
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
    orientation_index_table orient_table_;
    shape_test shape_;
    std::span<const center_point> centers_;
    std::span<std::int32_t> grid_;
    reference_cell<2> reference_;
    measure_arrays<float, 2> measures_;      // the centres x and y, then the areas
    measure_arrays<std::int32_t, 5> cells_;  // filters passed, steps kept, key, open, area cell
};

// Runs the sweep (sweep_steps members per pair, top area top_area) with the
// area-orientation votes into grid, which the caller has zero-filled with
// area.cells * orientation.cells cells. centers is read only when the centre filter is
// on. The sweep's report lines go to err (none when err is null).
void accum2(sweep_setup sweep, const area_orient_grid& g, std::span<const center_point> centers,
            std::span<std::int32_t> grid, std::FILE* err);

}  // namespace area_orient_votes
