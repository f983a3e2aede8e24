#pragma once
// The edge-pair centre votes of a pyramid level, with the library's sweep
// and centre vote step: every pair of tracked edge points within a search
// box votes for the centres of the ellipses through both, tangent to their
// edges, in a grid of one cell per pixel of the level. The strongest cells
// are centres to look around; the count at a found ellipse's centre is its
// centre votes.

#include <cstdint>
#include <span>
#include <vector>

#include "finder/ellipse_fit.h"

namespace finder {

struct level_votes {
    int level = 0;
    std::int32_t rows = 0, cols = 0;  // the level's size; the grid has a cell per pixel
    std::int32_t box = 0;             // the search box, level pixels
    std::vector<std::int32_t> grid;   // rows x cols counts, row-major

    // The largest count within radius cells of (x, y), level pixels; 0
    // outside the grid.
    std::int32_t votes_near(double x, double y, int radius) const;
};

// The votes of a level from its angle bytes and tracked edges (strength
// bytes, 0 off the edges), rows x cols each: pairs of tracked pixels at
// most box apart, `steps` members of each pair's family, ellipses of axis
// ratio below max_ratio.
level_votes vote_level_centers(std::span<const std::uint8_t> angle,
                               std::span<const std::uint8_t> tracked, std::int32_t rows,
                               std::int32_t cols, int level, std::int32_t box, std::int32_t steps,
                               float max_ratio);

// The largest box from `wanted` down to `least` (shrinking by a quarter at a
// time) whose pairs of tracked pixels number at most budget; 0 when even the
// least has more.
std::int32_t affordable_box(std::span<const std::uint8_t> tracked, std::int32_t rows,
                            std::int32_t cols, std::int32_t wanted, std::int32_t least,
                            std::int64_t budget);

// The local maxima of the grid (interior cells at least as high as their
// eight neighbours), strongest first, at most `most` of them and none below
// least_fraction of the strongest. Returned as (x, y) level pixels (the
// middle of the cell) with the count.
struct center_peak {
    double x, y;
    std::int32_t count;
};
std::vector<center_peak> strongest_centers(const level_votes& votes, std::size_t most,
                                           double least_fraction);

}  // namespace finder
