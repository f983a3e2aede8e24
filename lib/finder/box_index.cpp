/*
 * Files each box's id under every grid cell it covers, and answers a query from the lists of the
 * query's own cells. Adding and finding share cell_range, so two boxes that meet have at least one
 * cell in common, and no other cells need a look. The grid only narrows the choice; the stored
 * boxes decide.
 */
#include "finder/box_index.h"

#include <algorithm>
#include <cmath>

namespace finder {

box bounds(const ellipse& e, double margin) {
    const double c = std::cos(e.theta), s = std::sin(e.theta);
    // The half-width of a turned ellipse: with a = 5 and b = 3 it is 5 at theta = 0 and 3 at a
    // quarter turn.
    const double ex = std::sqrt(e.a * e.a * c * c + e.b * e.b * s * s) + margin;
    const double ey = std::sqrt(e.a * e.a * s * s + e.b * e.b * c * c) + margin;
    return {e.cx - ex, e.cy - ey, e.cx + ex, e.cy + ey};
}

box around(double x, double y, double reach) {
    return {x - reach, y - reach, x + reach, y + reach};
}

// Rounding up keeps a partial last cell, so 100 columns make 4 cells; even an empty frame gets
// one.
box_index::box_index(std::int32_t rows, std::int32_t cols)
    : cell_cols_(std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(cols / cell_size)))),
      cell_rows_(std::max<std::int32_t>(1, static_cast<std::int32_t>(std::ceil(rows / cell_size)))),
      cells_(static_cast<std::size_t>(cell_cols_) * static_cast<std::size_t>(cell_rows_)) {}

void box_index::cell_range(const box& b, std::int32_t& c0, std::int32_t& r0, std::int32_t& c1,
                           std::int32_t& r1) const {
    // NaN and infinite sides fall to the border cells, as does everything
    // beyond the frame.
    auto cell = [](double v, std::int32_t n) {
        // The range is checked while still a double, because converting an out-of-range value to
        // an integer is undefined. With 4 cells, 70 gives 2, -5 gives 0 and 500 gives 3.
        const double c = std::floor(v / cell_size);
        return c >= 0.0 ? (c < n ? static_cast<std::int32_t>(c) : n - 1) : 0;
    };
    c0 = cell(b.x0, cell_cols_);
    c1 = cell(b.x1, cell_cols_);
    r0 = cell(b.y0, cell_rows_);
    r1 = cell(b.y1, cell_rows_);
    // A NaN or reversed side covers the whole axis, or find could miss a box that its own test
    // counts as meeting.
    if (!(b.x0 <= b.x1)) {
        c0 = 0;
        c1 = cell_cols_ - 1;
    }
    if (!(b.y0 <= b.y1)) {
        r0 = 0;
        r1 = cell_rows_ - 1;
    }
}

void box_index::add(const box& b) {
    const auto id = static_cast<std::int32_t>(boxes_.size());
    boxes_.push_back(b);
    std::int32_t c0, r0, c1, r1;
    cell_range(b, c0, r0, c1, r1);
    for (std::int32_t r = r0; r <= r1; ++r)
        for (std::int32_t c = c0; c <= c1; ++c)
            cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cell_cols_) +
                   static_cast<std::size_t>(c)]
                .push_back(id);
}

void box_index::find(const box& b, std::vector<std::int32_t>& out) const {
    out.clear();
    std::int32_t c0, r0, c1, r1;
    cell_range(b, c0, r0, c1, r1);
    for (std::int32_t r = r0; r <= r1; ++r)
        for (std::int32_t c = c0; c <= c1; ++c)
            for (const std::int32_t id :
                 cells_[static_cast<std::size_t>(r) * static_cast<std::size_t>(cell_cols_) +
                        static_cast<std::size_t>(c)]) {
                const box& o = boxes_[static_cast<std::size_t>(id)];
                // A side that is not a number meets everything.
                const bool apart = o.x1 < b.x0 || b.x1 < o.x0 || o.y1 < b.y0 || b.y1 < o.y0;
                // Strict comparisons make boxes that merely touch meet.
                if (!apart)
                    out.push_back(id);
            }
    // A box over several cells turns up once in each, and unique drops only adjacent repeats,
    // hence the sort first.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace finder
