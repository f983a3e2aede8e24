#pragma once
// The image pyramid: each level halves the one below by averaging blocks of
// 2 x 2 pixels, so that an ellipse of any size is a few dozen pixels across
// at some level. Pixel (r, c) of level k covers pixels 2^k r .. 2^k r +
// 2^k - 1 (and likewise for c) of level 0, so its centre lies at
// 2^k c + (2^k - 1) / 2 in level-0 pixels.

#include <cstdint>
#include <vector>

#include "ellipse_pairs/ellipse_pairs.h"

namespace finder {

// Levels 0, 1, ... while both sides of the next level would be at least
// min_side pixels, at most max_levels in all. Level 0 stands for the image
// itself (a view without gaps between rows), which the caller keeps: it
// has the image's size and no pixels of its own.
// Each level's rows are halved on up to `threads` threads.
std::vector<ellipse_pairs::image> build_pyramid(ellipse_pairs::image_view image,
                                                std::int32_t min_side, std::int32_t max_levels,
                                                int threads = 1);

// A level-k coordinate in level-0 pixels, and back.
inline double to_level0(double v, int level) {
    const double scale = static_cast<double>(1 << level);
    return scale * v + (scale - 1.0) / 2.0;
}

inline double from_level0(double v, int level) {
    const double scale = static_cast<double>(1 << level);
    return (v - (scale - 1.0) / 2.0) / scale;
}

}  // namespace finder
