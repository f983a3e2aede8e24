#pragma once
// The grey levels about a row, for its confidence (confidence.h): how even
// the ground just outside its curve is, and how even its inside, each
// against the edge's contrast. An object a person marks stands on a ground
// of its own, a band of a few pixels round it that changes little against
// the step at its edge; a loop of a letter, a fold of cloth, a crack in a
// stone or a speck in texture has other strokes and edges just outside it,
// or a ground that changes as much as its own step.
//
// Both are measured along rays across the curve at samples_about points
// of its parameter whose curve point lies in the image, by bilinear
// interpolation (positions clamped into the image), in steps of h = max(1, b /
// surround_growth_semi_minor) pixels, so that an ellipse of 15 pixels or more reads alike at any
// resolution: the contrast is the median step from 2 h inside (at most 0.4 b) to 2 h outside; the
// ground outside is the levels at 2, 3, 4 and 5 h out; the inside is the levels at 0.2, 0.4, 0.6
// and 0.8 of the way from the centre to the curve.

#include "ellipse_pairs/ellipse_pairs.h"
#include "finder/ellipse_fit.h"

namespace finder {

inline constexpr int samples_about = 96;
// The ground's band grows with the semi-minor axis beyond this many pixels.
inline constexpr double surround_growth_semi_minor = 15.0;

struct grey_spread {
    double outside = 0.0;  // standard deviation of the ground outside over the contrast
    double inside = 0.0;   // of the inside, over the contrast
};

// The spreads of an ellipse (level-0 pixels) in an image; a contrast under
// one grey level counts as one.
grey_spread spread_about(ellipse_pairs::image_view img, const ellipse& e);

}  // namespace finder
