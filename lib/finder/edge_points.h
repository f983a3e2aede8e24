#pragma once
// Stage 2 of find_ellipses: the edge points the fits use. Level 0's are
// the sub-pixel edges at full resolution; where the noise is as strong as
// an ellipse's edge there, fits fall back on the edge points of the
// pyramid's next levels (half and a quarter of the noise), made the first
// time a fit asks for them. Each level's points carry the marks of the
// edge points that kept ellipses have claimed (selection.h).

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "ellipse_pairs/ellipse_pairs.h"
#include "finder/subpixel_edges.h"

namespace finder {

struct fit_level {
    const edge_map* map = nullptr;
    std::vector<std::uint8_t> used;  // one per point of map: claimed by a kept ellipse
    int level = 0;
    double noise = 0.0;             // of the level's image, grey levels
    std::shared_ptr<edge_map> own;  // the map, when this level made it
};

struct fit_levels {
    std::span<const ellipse_pairs::image> pyramid;
    double sigma = 1.0;          // the sub-pixel detector's smoothing
    double gain = 1.0;           // its gradient's noise gain (thresholds.h)
    std::deque<fit_level> made;  // level 0 first, then in the order asked for
};

// The levels of fits over the pyramid, with level 0's edge points (which
// must outlive the result) and the image's noise.
fit_levels start_fit_levels(std::span<const ellipse_pairs::image> pyramid, const edge_map& level0,
                            double noise, double sigma, double gain);

// The edge points of a level, made on first use: the sub-pixel edges of
// that level of the pyramid, at the lower threshold fitted to its noise.
fit_level& level_points(fit_levels& levels, int level);

// The edge points of every level of the pyramid not made yet, the levels
// side by side on up to `threads` threads (the finest of them shares them
// too), added in level order.
void make_every_level(fit_levels& levels, int threads);

}  // namespace finder
