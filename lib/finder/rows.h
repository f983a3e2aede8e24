#pragma once
// Stage 7 of find_ellipses: the rows of the table, from the kept ellipses
// in their order: the shape in the units of the table (degrees for the
// tilt), the area, the score and edge votes of the fit, and the centre
// votes of the pyramid level that suits the ellipse's size.

#include <cstdint>
#include <span>
#include <vector>

#include "ellipse_pairs/find_ellipses.h"
#include "finder/level_votes.h"
#include "finder/stages.h"

namespace finder {

// At most max_results rows (0: all).
std::vector<ellipse_pairs::found_ellipse> to_rows(std::span<const kept> results,
                                                  std::span<const level_votes> votes,
                                                  std::int32_t max_results);

}  // namespace finder
