#pragma once
// The records passed between the stages of find_ellipses, in the order the
// stages make them (find_ellipses.cpp runs them):
//   guess      an ellipse guessed from an arc of one pyramid level's edges;
//   candidate  a guess fitted on its own to the edge points of one polarity
//              and passing the tests of verification.h;
//   kept       a candidate that kept its edge points against the others.
// Shapes are in level-0 (full-resolution) pixels unless a field says
// otherwise.

#include <array>
#include <cstddef>
#include <cstdint>

#include "finder/ellipse_fit.h"
#include "finder/fit_support.h"
#include "finder/pyramid.h"

namespace finder {

// Points of a guess's arc kept to tell whether a fit made already runs
// along it.
inline constexpr std::size_t arc_samples = 12;

struct guess {
    ellipse shape;    // level-0 pixels
    double evidence;  // edge pixels behind it, in level-0 pixels
    int level;
    std::array<float, 2 * arc_samples> arc{};  // x, y pairs along its arc, level-0 pixels
    std::size_t arc_count = 0;
};

struct candidate {
    fitted_ellipse fit;  // shape in the pixels of its level
    int polarity;
    int level;        // the level of the edge points fitted
    int guess_level;  // the level of the guess
    fit_settings settings;
    // Fitted on a coarser level because the edge is blurred at full
    // resolution: the shape is refined there once the fit is kept.
    bool refine = false;
    // The median width of the edge near the guess at full resolution
    // (polarity_share::width), pixels; 0 where none was measured.
    double edge_width = 0.0;
};

struct kept {
    fitted_ellipse fit;      // shape in level-0 pixels
    int level;               // the level of the guess
    double strength;         // of its edge points, grey levels per level-0 pixel
    int fit_level;           // the level of the edge points fitted
    bool refine = false;     // as candidate::refine
    bool outline = false;    // the mid-line of a drawn outline's two edges
    double own_support = 0;  // the candidate's supported fraction before the competition
};

// An ellipse in the pixels of a pyramid level carried to level 0.
inline ellipse to_level0(const ellipse& e, int level) {
    const double s = static_cast<double>(1 << level);
    return {to_level0(e.cx, level), to_level0(e.cy, level), e.a * s, e.b * s, e.theta};
}

// The same ellipse carried from level 0 to the pixels of a level.
inline ellipse from_level0(const ellipse& e, int level) {
    const double s = static_cast<double>(1 << level);
    ellipse out = e;
    out.cx = from_level0(e.cx, level);
    out.cy = from_level0(e.cy, level);
    out.a /= s;
    out.b /= s;
    return out;
}

}  // namespace finder
