#pragma once
// Area-orientation votes: every ellipse of every edge pair's family votes for
// the grid cell of its area and the angle of its major axis, optionally only
// when its axis ratio lies inside a window and its centre lies near one of a
// list of given centres.
//
// Grid layout: narea x norient counts, cell (ia, io) at ia * norient + io,
// ia along the area (frame units: the image is the unit square, area 1) and
// io along the orientation (radians from the x axis towards y, that is from
// the column direction towards the downward row direction).

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <vector>

#include "common/grid.h"
#include "geometry/conic.h"
#include "geometry/sweep.h"
#include "hough_area_orient/centers_file.h"

struct area_orient_grid {
    float area0 = 0.0f, area1 = 1.0f;
    std::int32_t narea = 100;
    // -pi/2 and +pi/2 rounded to single precision.
    float orient0 = static_cast<float>(-1.5707963267948966);
    float orient1 = static_cast<float>(1.5707963267948966);
    std::int32_t norient = 100;
    bool eccentricity_filter = false;  // vote only when 1 < axis ratio < max_ecc
    float max_ecc = std::numeric_limits<float>::infinity();
    bool center_filter = false;  // vote only near a given centre
    float center_tolerance = std::numeric_limits<float>::infinity();  // half side of the square
};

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
inline bool near_a_center(float xc, float yc, std::span<const center_point> centers, float tolerance) {
    for (const center_point& p : centers)
        if (n_fabs(xc - p.x) < tolerance && n_fabs(yc - p.y) < tolerance)
            return true;
    return false;
}

// Cell widths divide each range by the number of cells (not cells - 1 as the
// report lines do); a value maps to (value - start) / width, truncated toward
// zero, and a quotient that is not finite or beyond 32 bits to no_cell.
class area_orient_cells {
public:
    explicit area_orient_cells(const area_orient_grid& g)
        : area0_(g.area0),
          orient0_(g.orient0),
          darea_((g.area1 - g.area0) / static_cast<float>(g.narea)),
          dorient_((g.orient1 - g.orient0) / static_cast<float>(g.norient)) {}

    std::int64_t area_cell(float a) const { return cell_index((a - area0_) / darea_); }
    std::int64_t orient_cell(float t) const { return cell_index((t - orient0_) / dorient_); }

private:
    float area0_, orient0_, darea_, dorient_;
};

// Areas of n members given coefficient by coefficient.
// Also built for AVX2 and chosen at run time where the processor has it:
// wider vectors of the same IEEE operations, so the same results.
[[gnu::target_clones("avx2", "default")]]
inline void measure_areas(const float* __restrict A, const float* __restrict C,
                          const float* __restrict F, const float* __restrict E,
                          const float* __restrict D, const float* __restrict B, std::size_t n,
                          float* __restrict out) {
    for (std::size_t i = 0; i < n; ++i)
        out[i] = area(conic_coeffs{A[i], C[i], F[i], E[i], D[i], B[i]});
}

// Centres of n members, likewise.
// Also built for AVX2 and chosen at run time where the processor has it:
// wider vectors of the same IEEE operations, so the same results.
[[gnu::target_clones("avx2", "default")]]
inline void measure_centers(const float* __restrict A, const float* __restrict C,
                            const float* __restrict F, const float* __restrict E,
                            const float* __restrict D, const float* __restrict B, std::size_t n,
                            float* __restrict cx, float* __restrict cy) {
    for (std::size_t i = 0; i < n; ++i)
        center(cx[i], cy[i], conic_coeffs{A[i], C[i], F[i], E[i], D[i], B[i]});
}

// near[i] = 1 when centre i (cx[i], cy[i]) passes near_a_center, else 0;
// one pass over the steps per given centre, so that the inner loop
// vectorises.
// Also built for AVX2 and chosen at run time where the processor has it:
// wider vectors of the same IEEE operations, so the same results.
[[gnu::target_clones("avx2", "default")]]
inline void mark_near_centers(const float* __restrict cx, const float* __restrict cy, std::size_t n,
                              std::span<const center_point> centers, float tolerance,
                              std::int32_t* __restrict near) {
    for (std::size_t i = 0; i < n; ++i)
        near[i] = 0;
    for (const center_point& p : centers)
        for (std::size_t i = 0; i < n; ++i)
            near[i] |= static_cast<std::int32_t>(n_fabs(cx[i] - p.x) < tolerance) &
                       static_cast<std::int32_t>(n_fabs(cy[i] - p.y) < tolerance);
}

// The step handler of one run. A pair votes at its first step when the gate
// is open (cell in range, and each switched-on filter passed); that step's
// cell becomes the pair's reference whether or not it voted. A later step
// votes, and becomes the reference, only when its cell differs from the
// reference and the gate is open.
//
// Work is skipped where its result cannot matter: after the first step a
// closed filter or an area outside the grid decides the step before the
// orientation is measured. The votes are those of measuring everything.
class area_orient_vote_step {
public:
    // steps sizes the per-pair measure arrays up front.
    area_orient_vote_step(const area_orient_grid& g, std::span<const center_point> centers,
                          std::span<std::int32_t> grid, std::size_t steps = 300)
        : g_(g),
          cells_(g),
          centers_(centers),
          grid_(grid),
          area_(steps),
          cx_(steps),
          cy_(steps),
          near_(steps) {}

    void operator()(std::int32_t s, const conic_coeffs& member, std::int32_t pair_weight) {
        bool centre_pass = true;
        if (g_.center_filter) {
            float xc, yc;
            center(xc, yc, member);
            centre_pass = near_a_center(xc, yc, centers_, g_.center_tolerance);
        }
        vote(s, member, nullptr, centre_pass, pair_weight);
    }

    // The same votes for a whole pair, measures first in loops the compiler
    // can vectorise, then the steps in order. With the centre filter on, the
    // centre test runs for all steps and the areas are measured only for the
    // steps that pass it (few do); without it, the areas for all steps.
    void vote_members(const member_batch& m, std::int32_t pair_weight) {
        const std::size_t n = m.A.size();
        if (area_.size() < n) {
            area_.resize(n);
            cx_.resize(n);
            cy_.resize(n);
            near_.resize(n);
        }
        if (g_.center_filter) {
            measure_centers(m.A.data(), m.C.data(), m.F.data(), m.E.data(), m.D.data(), m.B.data(), n,
                            cx_.data(), cy_.data());
            mark_near_centers(cx_.data(), cy_.data(), n, centers_, g_.center_tolerance, near_.data());
            for (std::size_t i = 0; i < n; ++i)
                vote(static_cast<std::int32_t>(i + 1), m[i], nullptr, near_[i] != 0, pair_weight);
            return;
        }
        measure_areas(m.A.data(), m.C.data(), m.F.data(), m.E.data(), m.D.data(), m.B.data(), n,
                      area_.data());
        for (std::size_t i = 0; i < n; ++i)
            vote(static_cast<std::int32_t>(i + 1), m[i], &area_[i], true, pair_weight);
    }

private:
    // One step. known_area, when given, is the member's area measured in
    // advance; centre_pass is the result of the centre test (true when the
    // centre filter is off).
    void vote(std::int32_t s, const conic_coeffs& member, const float* known_area, bool centre_pass,
              std::int32_t pair_weight) {
        bool filters_pass = centre_pass;
        if (filters_pass && g_.eccentricity_filter) {
            const float e = eccen(member);
            filters_pass = e < g_.max_ecc && static_cast<double>(e) > 1.0;
        }
        if (s != 1 && !filters_pass)
            return;
        const std::int64_t ia = cells_.area_cell(known_area != nullptr ? *known_area : area(member));
        if (s != 1 && !(ia > 0 && ia < g_.narea))
            return;
        const std::int64_t io = cells_.orient_cell(orientation(member));
        if (s == 1) {
            ref_a_ = ia;
            ref_o_ = io;
            if (filters_pass && in_rangeA(ia, g_.narea, io, g_.norient) == 1)
                add_to_cell(ia, io, pair_weight);
            return;
        }
        if ((ia != ref_a_ || io != ref_o_) && in_range(ia, g_.narea, io, g_.norient) == 1) {
            ref_a_ = ia;
            ref_o_ = io;
            add_to_cell(ia, io, pair_weight);
        }
    }

    void add_to_cell(std::int64_t ia, std::int64_t io, std::int32_t pair_weight) {
        add_vote(grid_[static_cast<std::size_t>(ia * g_.norient + io)], pair_weight);
    }

    area_orient_grid g_;
    area_orient_cells cells_;
    std::span<const center_point> centers_;
    std::span<std::int32_t> grid_;
    std::int64_t ref_a_ = no_cell, ref_o_ = no_cell;
    std::vector<float> area_, cx_, cy_;  // one pair's measures, reused
    std::vector<std::int32_t> near_;
};

// Runs the sweep (300 steps per pair, top area 0.2) with the area-orientation
// votes into grid, which the caller has zero-filled with narea * norient
// cells. centers is read only when the centre filter is on. The sweep's
// report lines go to err.
void accum2(sweep_setup sweep, const area_orient_grid& g, const center_collection& centers,
            std::span<std::int32_t> grid, std::FILE* err);
