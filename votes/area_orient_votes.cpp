/*
 * Fixes the sweep's length and top area, then lets one step handler collect the votes.
 */
#include "votes/area_orient_votes.h"

namespace area_orient_votes {

void accum2(sweep_setup sweep, const area_orient_grid& g, std::span<const center_point> centers,
            std::span<std::int32_t> grid, std::FILE* err) {
    // Overrides the caller's values, but only in this by-value copy.
    sweep.steps = sweep_steps;
    sweep.area_limit = top_area;
    area_orient_vote_step vote_step(g, centers, grid, static_cast<std::size_t>(sweep_steps));
    sweep_edge_pair(sweep, err, vote_step);
}

}  // namespace area_orient_votes
