#pragma once
// Stage 8 of find_ellipses: rows whose inside or outside is clipped at
// black or white. A blurred step that the image's range cuts off is a ramp
// that stops short: the gradient's maximum, where the edge points lie,
// moves away from the clipped side by up to two thirds of a pixel, which
// is a fifth of the area of an ellipse twelve pixels across. Where one side
// of a row is clipped nearly all round, the pixels about its curve are
// fitted with the step they were made of, a blurred step clipped at the
// range's end, and the row is moved to that step's edge.
//
// The step is c(d) = B + S Phi((x0 - d) / s) with d the signed distance
// of a pixel's centre from the curve (positive away from the clipped
// side), B the level of the other side, S the step's height (at least the
// range left between B and the clip) and s its blur; x0 is the edge's
// offset from the curve. Pixels at the clip say only that c(d) reached it
// and are left out.

#include <optional>
#include <span>

#include "ellipse_pairs/ellipse_pairs.h"
#include "finder/ellipse_fit.h"
#include "finder/rows.h"

namespace finder {

// The share of the curve's samples a pixel and a half inside (or outside)
// that must be at the clip for the side to count as clipped.
inline constexpr double least_clipped_share = 0.8;
// How far from the curve pixels are fitted, pixels: the ramp of a blur of
// up to a pixel and a half, and the level beyond it.
inline constexpr double clipped_reach = 3.5;
// A step more than this many times the range left between the other side
// and the clip is told by the lower end of its ramp alone, too little to
// place its edge: such a row is left as it is.
inline constexpr double most_clipped_step = 3.0;
// The other side must differ from the clip by at least this many times the
// noise, and by at least least_clipped_range grey levels.
inline constexpr double least_clipped_contrast = 10.0;
inline constexpr double least_clipped_range = 20.0;
// The largest move (pixels) and the blurs (pixels) a fit may give.
inline constexpr double most_clipped_offset = 1.5;
inline constexpr double least_clipped_blur = 0.3;
inline constexpr double most_clipped_blur = 3.0;

// The signed distance (pixels) of a point from an ellipse's curve,
// negative inside: the nearest point of the curve found by halving the
// bracket of the one root that gives it.
double signed_distance(const ellipse& e, double x, double y);

// The clipped step about an ellipse's curve in an image (noise: the
// image's, grey levels), or none where neither side is clipped nearly all
// round or the fit does not place the edge.
struct clipped_step {
    double offset;  // pixels, along the outward normal: where the edge lies
    double height;  // S, grey levels
    double blur;    // s, pixels
};
std::optional<clipped_step> measure_clipped_step(ellipse_pairs::image_view img, const ellipse& e,
                                                 double noise);

// Every row with a clipped side moved to its step's edge: its axes grown
// or shrunk by the offset, the centre and the angle kept, and the score,
// which is the evidence of the edge points as they were fitted.
void correct_clipped(std::span<evidence_row> rows, ellipse_pairs::image_view img, double noise);

}  // namespace finder
