/*
 * Runs centre voting over edge pairs, overriding the passed step count and area limit.
 */
#include "hough_center/accum2.h"

void accum2(sweep_setup sweep, const center_grid& g, std::span<std::int32_t> grid, std::FILE* err) {
    sweep.steps = 100;
    sweep.area_limit = 1.0;
    center_vote_step vote_step(g, grid);
    sweep_edge_pair(sweep, err, vote_step);
}
