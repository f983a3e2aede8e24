#pragma once
// Stage 6 of find_ellipses: ellipses verified on a coarser level because
// their edge is blurred at full resolution (candidates.h) are refined
// there: fitted once more to level 0's edge points, in a band as wide as
// a pixel of the level they were verified on, so that the table keeps the
// full resolution's precision. The verdict and the score stay those of
// the sharp level; a refit that wanders off (to a neighbour's edge, or
// none) leaves the shape as it was.

#include <span>

#include "finder/edge_points.h"
#include "finder/stages.h"

namespace finder {

void refine_blurred(std::span<kept> results, fit_levels& levels, double sigma);

}  // namespace finder
