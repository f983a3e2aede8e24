/*
 * Compares two ellipses by centre, axes and tilt in turn, the first mismatch deciding.
 */
#include "finder/likeness.h"

#include <algorithm>
#include <cmath>

namespace finder {

double angle_gap(double t1, double t2) {
    const double d = std::fabs(fold_angle(t1 - t2));
    return d;
}

bool same_ellipse(const ellipse& p, const ellipse& q) {
    const double centre = std::hypot(p.cx - q.cx, p.cy - q.cy);
    const double b = std::min(p.b, q.b);
    if (centre > std::max(2.0, 0.2 * b))
        return false;
    // The extra pixel gives small ellipses slack: semi-axes 10 and 13 differ by 3, under 0.2 * 13
    // + 1 = 3.6.
    if (std::fabs(p.a - q.a) > 0.2 * std::max(p.a, q.a) + 1.0 ||
        std::fabs(p.b - q.b) > 0.2 * std::max(p.b, q.b) + 1.0)
        return false;
    const bool round = p.a < 1.15 * p.b || q.a < 1.15 * q.b;
    return round || angle_gap(p.theta, q.theta) < 0.35;
}

}  // namespace finder
