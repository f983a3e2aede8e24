#pragma once
// What the three vote steps share: the rule that keeps a pair from voting
// twice in a row for one cell, and the per-pair arrays of measures that the
// batched form of a step fills before it votes.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/grid.h"
#include "geometry/conic.h"

// A pair's reference cell: the cell it voted for last, or the cell of its
// first step. step() applies the rule of every accumulator. At step 1 the
// cell becomes the reference whether or not the step votes, and the step
// votes when its gate is open (the member passed the program's filters and
// its cell lies in the grid). At a later step the pair votes only when the
// gate is open and the cell differs from the reference, which it then
// becomes; a closed gate leaves the reference as it was. Cells are compared
// index by index with ==, so no_cell (a quotient that was not a number)
// never equals a real cell and no difference of indices is ever formed.
template <std::size_t D>
class reference_cell {
public:
    using cell = std::array<std::int64_t, D>;

    bool step(std::int32_t s, const cell& c, bool open) {
        if (s == 1) {
            ref_ = c;
            return open;
        }
        if (open && c != ref_) {
            ref_ = c;
            return true;
        }
        return false;
    }

private:
    cell ref_ = unset();

    static cell unset() {
        cell c;
        c.fill(no_cell);
        return c;
    }
};

// 1 when 0 <= i < n, else 0: one unsigned comparison, an integer the member
// loops combine with & so that the compiler vectorises them.
[[gnu::always_inline]] inline std::int32_t index_below(std::int32_t i, std::int32_t n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(i) < static_cast<std::uint32_t>(n));
}

// The votes of one pair under reference_cell's rule, from each step's cell
// key (equal keys are equal cells wherever a step is open; a cell outside
// the grid has key -1) and whether its gate is open (0 or 1). After an open
// step the reference is always that step's cell (it either was already, or
// becomes it by the vote), and a closed step leaves it alone; so a step
// votes exactly when it is open and its key differs from that of the last
// open step before it (step 1 counting as open for this). The steps are
// scanned without branches into a list of the cells voted for, which then
// receive the pair's weight.
inline void vote_changes(const std::int32_t* key, const std::int32_t* open, std::size_t n,
                         std::span<std::int32_t> grid, std::int32_t weight) {
    if (n == 0)
        return;
    constexpr std::size_t chunk = 256;
    std::int32_t voted[chunk];
    std::int32_t reference = key[0];
    std::size_t count = 0;
    if (open[0] != 0)
        voted[count++] = key[0];
    for (std::size_t i = 1; i < n; ++i) {
        const std::int32_t k = key[i];
        voted[count] = k;
        count += static_cast<std::size_t>(open[i] & static_cast<std::int32_t>(k != reference));
        reference = open[i] != 0 ? k : reference;
        if (count == chunk) {
            for (std::size_t v = 0; v < count; ++v)
                add_vote(grid[static_cast<std::size_t>(voted[v])], weight);
            count = 0;
        }
    }
    for (std::size_t v = 0; v < count; ++v)
        add_vote(grid[static_cast<std::size_t>(voted[v])], weight);
}

// The shape test of the centre votes, r < max_ratio (in single precision)
// and r > 1 (in double) for r = eccen(member), decided from the eigenvalues
// l1 >= l2 that eccen forms (eigen_pair) without its last two square roots
// and three divisions. r is (1 / sqrt(l2)) / (1 / sqrt(l1)) in double,
// within 5 roundings of sqrt(l1 / l2), then rounded to single; so for
// l2 > 0 each comparison is one of l1 against a threshold squared times l2,
// the threshold being the midpoint where the rounding to single changes
// sides. Where l1 lies within a relative 1e-13 of either threshold, or l2 is
// not positive, or anything is not finite, the exact r decides.
class shape_test {
public:
    explicit shape_test(float max_ratio) : max_ratio_(max_ratio) {
        // Only a finite limit above the next float after 1 has a midpoint
        // below it that is above 1; otherwise every member takes the exact
        // path.
        fast_ = max_ratio > 1.0f && max_ratio < 1e30f;
        if (!fast_)
            return;
        const double below = static_cast<double>(std::nextafter(max_ratio, 0.0f));
        const double limit_mid = 0.5 * (below + static_cast<double>(max_ratio));
        limit_sq_ = limit_mid * limit_mid;
        constexpr double one_mid = 1.0 + 0x1p-24;
        one_sq_ = one_mid * one_mid;
    }

    // 1 when the member passes, 0 when it fails, 2 when exact() must decide.
    // Branch-free, for vectorised loops. l2 <= 0, an infinite l1 or a NaN
    // make the ratio infinite or not a number, which fails.
    std::int32_t decide(float l1, float l2) const {
        const double a = static_cast<double>(l1), b = static_cast<double>(l2);
        constexpr double lo = 1.0 - 1e-13, hi = 1.0 + 1e-13;
        const double below_limit = limit_sq_ * b * lo, above_limit = limit_sq_ * b * hi;
        const double below_one = one_sq_ * b * lo, above_one = one_sq_ * b * hi;
        const std::int32_t finite =
            static_cast<std::int32_t>(b > 0.0) & static_cast<std::int32_t>(a < 1e300);
        // (a < below_limit) and (a > above_one): passes; (a > above_limit) or
        // (a < below_one): fails.
        const std::int32_t pass =
            static_cast<std::int32_t>(a < below_limit) & static_cast<std::int32_t>(a > above_one);
        const std::int32_t fail =
            static_cast<std::int32_t>(a > above_limit) | static_cast<std::int32_t>(a < below_one);
        const std::int32_t decided =
            static_cast<std::int32_t>(fast_) & (pass | fail | (1 - finite));
        return (pass & finite & decided) | ((1 - decided) << 1);
    }

    // Replaces each 2 (left to the exact ratio) in open[0 .. n) by the
    // exact test's 1 or 0 for members[i] (anything indexable to
    // conic_coeffs).
    template <class Members>
    void settle(std::int32_t* open, std::size_t n, const Members& members) const;

    // The constants of decide(), for its vector forms: whether it decides
    // at all, and the squared midpoints at max_ratio and at 1.
    struct fast_form {
        bool fast;
        double limit_sq, one_sq;
    };
    fast_form fast_constants() const { return {fast_, limit_sq_, one_sq_}; }

    // The test on eccen's own ratio.
    bool exact(float l1, float l2) const {
        const float r = static_cast<float>((1.0 / std::sqrt(static_cast<double>(l2))) /
                                           (1.0 / std::sqrt(static_cast<double>(l1))));
        return r<max_ratio_&& static_cast<double>(r)> 1.0;
    }

private:
    float max_ratio_;
    bool fast_ = false;
    double limit_sq_ = 0.0;
    double one_sq_ = 0.0;
};

// The eigenvalues l1 >= l2 that eccen(c) computes, in the same steps.
inline void eigen_pair(const conic_coeffs& c, float& l1, float& l2) {
    const float k = center_offset(c);
    eigen_value(l1, l2, c.A / k, c.C / k, c.B / k);
}

template <class Members>
void shape_test::settle(std::int32_t* open, std::size_t n, const Members& members) const {
    for (std::size_t i = 0; i < n; ++i)
        if (open[i] == 2) {
            float l1, l2;
            eigen_pair(members[i], l1, l2);
            open[i] = exact(l1, l2) ? 1 : 0;
        }
}

// K arrays of n values each, for one pair's measures; fit() grows them to
// the pair's member count, and they are reused from pair to pair.
template <class T, std::size_t K>
class measure_arrays {
public:
    explicit measure_arrays(std::size_t n) { fit(n); }

    void fit(std::size_t n) {
        if (n > n_) {
            data_.resize(K * n);
            n_ = n;
        }
    }
    T* operator[](std::size_t k) { return data_.data() + k * n_; }

private:
    std::vector<T> data_;
    std::size_t n_ = 0;
};
