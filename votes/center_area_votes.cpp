/*
 * Feeds the swept ellipses to one handler that votes straight into grid.
 */
#include "votes/center_area_votes.h"

namespace center_area_votes {

void accum3(sweep_setup sweep, const center_area_grid& g, std::span<std::int32_t> grid,
            std::FILE* err) {
    // Changes only this by-value copy, whatever the caller set.
    sweep.steps = sweep_steps;
    sweep.area_limit = top_area;
    center_area_vote_step vote_step(g, grid);
    sweep_edge_pair(sweep, err, vote_step);
}

}  // namespace center_area_votes
