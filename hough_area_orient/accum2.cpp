/*
 * Runs area-orientation voting with steps and area limit set on its own sweep copy, leaving the
 * caller's unchanged.
 */
#include "hough_area_orient/accum2.h"

void accum2(sweep_setup sweep, const area_orient_grid& g, const center_collection& centers,
            std::span<std::int32_t> grid, std::FILE* err) {
    sweep.steps = 300;
    sweep.area_limit = 0.2;
    area_orient_vote_step vote_step(g, centers.centers, grid, 300);
    sweep_edge_pair(sweep, err, vote_step);
}
