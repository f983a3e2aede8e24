#include "finder/level_votes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/sweep.h"
#include "peaks/peaks.h"
#include "votes/center_votes.h"

namespace finder {

std::int32_t level_votes::votes_near(double x, double y, int radius) const {
    // A centre at (x, y) falls into cell (floor(y), floor(x)).
    const long cx = static_cast<long>(std::floor(x)), cy = static_cast<long>(std::floor(y));
    std::int32_t best = 0;
    for (long r = std::max(0L, cy - radius); r <= std::min<long>(rows - 1, cy + radius); ++r)
        for (long c = std::max(0L, cx - radius); c <= std::min<long>(cols - 1, cx + radius); ++c)
            best =
                std::max(best, grid[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                                    static_cast<std::size_t>(c)]);
    return best;
}

level_votes vote_level_centers(std::span<const std::uint8_t> angle,
                               std::span<const std::uint8_t> tracked, std::int32_t rows,
                               std::int32_t cols, int level, std::int32_t box, std::int32_t steps,
                               float max_ratio) {
    level_votes v;
    v.level = level;
    v.rows = rows;
    v.cols = cols;
    v.box = box;
    v.grid.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0);
    if (rows <= 0 || cols <= 0)
        return v;
    sweep_setup sweep = edge_pair_setup(angle, tracked, rows, cols, 1, box, box);
    sweep.steps = steps;
    // No limit on the top member: the box bounds the pairs, so each pair's
    // first member just inside its parabola is as good a top as any, and
    // the search for the largest member within an area would take a fifth
    // of a run.
    sweep.area_limit = std::numeric_limits<double>::infinity();
    center_votes::center_grid g;
    g.y.cells = rows;
    g.x.cells = cols;
    g.max_ratio = max_ratio;
    center_votes::center_vote_step step(g, v.grid, static_cast<std::size_t>(steps));
    sweep_edge_pair(sweep, nullptr, step);
    return v;
}

std::int32_t affordable_box(std::span<const std::uint8_t> tracked, std::int32_t rows,
                            std::int32_t cols, std::int32_t wanted, std::int32_t least,
                            std::int64_t budget) {
    const strong_columns strong = list_strong_columns(tracked, rows, cols, 1);
    for (std::int32_t box = wanted; box >= least; box = box * 3 / 4) {
        // Counting stops at the budget; counting is far cheaper than voting.
        if (count_strong_pairs(strong, rows, cols, box, box, budget) <= budget)
            return box;
        if (box == least)
            break;
        if (box * 3 / 4 < least)
            box = least * 4 / 3 + 1;
    }
    return 0;
}

std::vector<center_peak> strongest_centers(const level_votes& votes, std::size_t most,
                                           double least_fraction) {
    std::vector<center_peak> out;
    if (votes.rows < 3 || votes.cols < 3)
        return out;
    std::vector<std::int32_t> marks(votes.grid.size(), 0);
    find_local_maxima(votes.grid, votes.rows, votes.cols, marks, nullptr);
    const std::vector<peak_record> records =
        gather_peaks(votes.grid, marks, votes.rows, votes.cols);
    if (records.empty() || records.front().count <= 0)
        return out;
    const double least = least_fraction * records.front().count;
    for (const peak_record& r : records) {
        if (out.size() >= most || r.count < least)
            break;
        out.push_back({r.idx2 + 0.5, r.idx1 + 0.5, r.count});
    }
    return out;
}

}  // namespace finder
