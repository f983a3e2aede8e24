/*
 * Sweeps edge pairs with fixed step and area limits, voting each pair's ellipses into grid.
 */
#include "hough_center_area/accum3.h"

void accum3(sweep_setup sweep, const center_area_grid& g, std::span<std::int32_t> grid,
            std::FILE* err) {
    sweep.steps = 100;
    sweep.area_limit = 1.0;
    center_area_vote_step vote_step(g, grid);
    sweep_edge_pair(sweep, err, vote_step);
}
