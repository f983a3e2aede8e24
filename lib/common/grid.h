#pragma once
// Vote grids: flat arrays of signed 32-bit counts, row-major with the first
// axis slowest, and the conversion of a measured value to a cell index.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ellipse_pairs/types.h"

// A cell index that no cell of any grid has: the index of a quotient that is
// not a number or lies beyond the 32-bit range. Indices are held in 64 bits so
// that this value, and every difference of two indices, needs no care.
inline constexpr std::int64_t no_cell = INT64_MIN;

// Truncates a single-precision quotient toward zero to a cell index. A
// quotient that is not finite, or whose truncation does not fit a signed
// 32-bit integer, gives no_cell (a plain cast would be undefined there).
inline std::int64_t cell_index(float quotient) {
    if (quotient >= -2147483648.0f && quotient < 2147483648.0f)
        return static_cast<std::int64_t>(quotient);
    return no_cell;
}

// Adds a pair's weight to a cell. A count that would pass the 32-bit range
// stays at its largest value instead of wrapping round.
inline void add_vote(std::int32_t& cell, std::int32_t weight) {
    cell = cell > INT32_MAX - weight ? INT32_MAX : cell + weight;
}

// One axis of a vote grid (frame units, or radians for an orientation axis).
using grid_axis = ellipse_pairs::axis;

// The cells of one axis as the votes find them: the width divides the range
// by the number of cells, and a value v falls into (v - start) / width,
// truncated toward zero (every step in single precision). The report lines
// divide by cells - 1 instead (report_step); each keeps its own divisor.
struct axis_cells {
    float start;
    float width;

    explicit axis_cells(const grid_axis& a)
        : start(a.start), width((a.end - a.start) / static_cast<float>(a.cells)) {}
    std::int64_t operator()(float v) const { return cell_index((v - start) / width); }
};

// (end - start) / (cells - 1) in single precision: the step that the grid
// set-up lines print (one cell gives an infinite or not-a-number step).
inline float report_step(const grid_axis& a) {
    return (a.end - a.start) / static_cast<float>(a.cells - 1);
}

// The most cells a vote grid may have: cell counts and flat indices are
// signed 32-bit integers.
inline constexpr std::int64_t max_cells = 2147483647;

enum class grid_size { ok, too_small, too_many_cells };

// Whether a grid of n1 x n2 x n3 cells can exist: every size at least 1 and
// the product at most max_cells.
grid_size check_grid_size(std::int32_t n1, std::int32_t n2, std::int32_t n3 = 1);

// A zero-filled grid of n1 * n2 * n3 counts. Sizes below 1, a cell count
// beyond the 32-bit range, or memory that cannot be had end through error,
// naming the grid (what) and its sizes: "<what> of <n1> x <n2> cells: every
// size must be at least 1", "...: more than 2147483647 cells" or "can't
// allocate <what> of <n1> x <n2> cells".
std::vector<std::int32_t> allocate_grid(const std::string& what, std::int32_t n1, std::int32_t n2,
                                        std::int32_t n3 = 1);
