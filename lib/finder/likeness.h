#pragma once
// When two fits are one ellipse of the image: the tests that keep a guess
// from being fitted twice (candidates.h) and a kept ellipse from being
// reported twice (selection.h).

#include "finder/ellipse_fit.h"

namespace finder {

// The angle between two axis directions, radians, 0 to pi / 2.
double angle_gap(double t1, double t2);

// Whether two ellipses (pixels of one level) describe one ellipse of the
// image: centres within a fifth of the minor axis (at least 2 pixels),
// axes within a fifth, and alike in tilt unless one is nearly round.
bool same_ellipse(const ellipse& p, const ellipse& q);

}  // namespace finder
