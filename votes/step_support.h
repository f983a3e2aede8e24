#pragma once
// What the three vote steps share: the rule that keeps a pair from voting
// twice in a row for one cell, and the per-pair arrays of measures that the
// batched form of a step fills before it votes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/grid.h"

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
