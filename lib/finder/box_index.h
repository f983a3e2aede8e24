#pragma once
// A grid of square cells over the image that finds, among the items added
// so far, those whose boxes meet a box: the stages that compare each new
// fit with the ones before (candidates.h, selection.h) look only at those
// nearby, so that their work grows with the image rather than with the
// square of its ellipses. Callers choose boxes that meet wherever their
// test can hold, and run the test itself on what is found.

#include <cstdint>
#include <vector>

#include "finder/ellipse_fit.h"

namespace finder {

struct box {
    double x0, y0, x1, y1;  // pixels, x0 <= x1 and y0 <= y1
};

// The bounding box of e, each side moved out by margin.
box bounds(const ellipse& e, double margin = 0.0);

// A box of half-side `reach` about (x, y).
box around(double x, double y, double reach);

class box_index {
public:
    // A frame of rows x cols pixels; boxes reaching beyond it fall into its
    // border cells.
    box_index(std::int32_t rows, std::int32_t cols);

    // Adds the next item; its id is the number of items added before it.
    void add(const box& b);

    // The ids of the items whose boxes meet b, ascending, each once, into
    // out (cleared first).
    void find(const box& b, std::vector<std::int32_t>& out) const;

    static constexpr double cell_size = 32.0;

private:
    void cell_range(const box& b, std::int32_t& c0, std::int32_t& r0, std::int32_t& c1,
                    std::int32_t& r1) const;

    std::int32_t cell_cols_, cell_rows_;
    std::vector<std::vector<std::int32_t>> cells_;
    std::vector<box> boxes_;
};

}  // namespace finder
