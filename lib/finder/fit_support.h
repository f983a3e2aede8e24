#pragma once
// Fitting a guessed ellipse to the edge points around it, and measuring how
// much of its perimeter they support.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "finder/ellipse_fit.h"
#include "finder/subpixel_edges.h"

namespace finder {

// Calls visit(x, y, nx, ny) at points along the perimeter no more than
// `spacing` pixels apart (at steps of equal parameter), with the unit
// outward normal there.
template <class Visit>
void for_each_perimeter_sample(const ellipse& e, double spacing, Visit&& visit) {
    const double two_pi = 6.283185307179586;
    const std::size_t n =
        static_cast<std::size_t>(std::max(8.0, std::ceil(two_pi * e.a / spacing)));
    const double dt = two_pi / static_cast<double>(n);
    const double ct = std::cos(e.theta), st = std::sin(e.theta), cd = std::cos(dt),
                 sd = std::sin(dt);
    double c = 1.0, s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double u = e.a * c, v = e.b * s;
        const double gu = c / e.a, gv = s / e.b;  // the gradient of (u/a)^2 + (v/b)^2, halved
        const double gx = ct * gu - st * gv, gy = st * gu + ct * gv,
                     g = std::sqrt(gx * gx + gy * gy);
        visit(e.cx + ct * u - st * v, e.cy + st * u + ct * v, gx / g, gy / g);
        const double c2 = c * cd - s * sd;
        s = s * cd + c * sd;
        c = c2;
    }
}

struct fit_settings {
    double start_tolerance = 3.0;   // pixels: how far from the guess edge points are taken at first
    double final_tolerance = 1.5;   // pixels: the band of the last fits
    double support_distance = 1.0;  // pixels: an edge point this near supports the perimeter
    double max_normal_angle = 0.5;  // radians between an edge point's gradient and the normal
    int iterations = 8;
    // The smoothing of the edge points (pixels). A curved edge blurred by
    // a Gaussian of sigma s has its gradient maximum moved towards the
    // centre of curvature by about s^2 k / 2 (k the curvature), which the
    // last fit puts back; s is the width measured at the points (the
    // image's own blur and this smoothing together), at least most of
    // this (and this where none is measured). 0: no correction.
    double edge_sigma = 1.0;
    // Below this score the contrast is not measured (it is left at 0): the
    // fit is refused anyway, and the controls cost two more measures.
    double least_score = 0.0;
    // Above this clutter the contrast is not measured either (left at 0):
    // where the fit is refused for its clutter alone. Many fits to texture
    // have half their perimeter supported and end here (half to nearly all
    // of those, measured on a texture and a photograph of gravel).
    double most_clutter = HUGE_VAL;
};

struct fitted_ellipse {
    ellipse shape;
    double score = 0;            // supported fraction of the perimeter inside the image
    double inside_fraction = 0;  // fraction of the perimeter inside the image
    std::int32_t samples = 0;    // length of the perimeter inside the image, pixels
    std::int32_t support = 0;    // edge points within the support distance
    double polarity = 0;         // +1 brighter outside, -1 brighter inside
    // The score less the larger score of two controls, the same ellipse
    // with both semi-axes shorter and longer by control_offset: near 1 for
    // an edge that stands alone, near 0 for one among many like it
    // (texture, clutter).
    double contrast = 0;
    // The longest run of supported perimeter, gaps of up to longest_run_gap
    // pixels bridged, as a fraction of the perimeter inside the image: an
    // ellipse's own edge runs on along its perimeter, while a polygon it is
    // inscribed in supports it only where it touches.
    double longest_run = 0;
    // The fraction of the perimeter inside the image in runs (bridged as
    // for longest_run) of at least piece_length pixels each: an ellipse
    // seen between the objects in front of it (bars, a fence, touching
    // neighbours) keeps pieces of its own curve on either side of each
    // one, while the sides of a polygon or texture that touch it keep
    // short ones.
    double pieced_support = 0;
    // The root mean square distance of the supporting points from the
    // ellipse, pixels.
    double rms = 0;
    // The mean gradient magnitude of the supporting points, grey levels per
    // pixel.
    double strength = 0;
    // The supported fraction of the perimeter within b of either end of the
    // major axis, the better end: an elongated ellipse's own edge turns
    // round at its ends, while a sliver fitted into a band has open ends.
    double tip_support = 0;
    // The same at the worse end of those inside the image:
    // a small thin fit needs both, for a stroke or a blade of grass ends
    // on one side or none.
    double weaker_tip_support = 0;
    // The edge points within clutter_distance of the ellipse whose
    // gradients lie further than the normal angle from its normal, per
    // pixel of perimeter inside the image: about 0 for an edge that stands
    // alone (the other edge of a drawn outline, a concentric ring and a
    // parallel boundary run along the normal and do not count), about 1 or
    // more where texture puts edges of every direction around a curve
    // fitted to it. Measured by fit_to_edges with the contrast.
    double clutter = 0;
    // The same of the quieter side, inside or outside the curve, twice
    // over (so that clutter even on both sides reads as `clutter`): the
    // relief of a coin clutters its inside only and a meadow the outside of
    // a ball on it, where texture clutters both.
    double quieter_clutter = 0;
};

inline constexpr double clutter_distance = 4.0;

// An edge point near an ellipse, as the fits gather them.
struct near_point {
    double distance;     // Sampson distance, pixels, positive outside
    double cosine;       // of the angle between the point's gradient and the outward normal
    float x, y;          // the edge point's own
    float strength;      // the edge point's own
    std::int32_t index;  // in the edge map
};

// The buffers of the fits and measures below, kept from one call to the
// next (one set a thread), so that once grown a fit allocates nothing.
struct fit_scratch {
    std::vector<near_point> near;
    // The points about a guess that polarity_near gathered, kept by the
    // caller for the guess's fits (fit_to_edges' first_band).
    std::vector<near_point> guess_band;
    std::vector<weighted_point> weighted;
    std::vector<double> length;
    std::vector<char> inside, hit;
    std::vector<float> widths;
};

inline constexpr double longest_run_gap = 2.0;

// A piece of perimeter shows the ellipse's curvature when it is longer
// than a straight edge can follow it closely: a line tangent to a curve of
// radius r stays within 0.3 pixel rms of it over about 2.3 sqrt(r) pixels,
// so a piece is at least least_piece_radii sqrt(a) pixels long.
inline constexpr double least_piece_radii = 2.5;
double piece_length(const ellipse& e);

// How far the controls of the contrast lie from the ellipse, pixels: 2.5
// support distances, or a fifth of the semi-minor axis if that is more. A
// shrunk control less than a pixel across is left out.
double control_offset(const ellipse& e, const fit_settings& settings);

// Fits the guess to the edge points of one polarity (+1: gradients pointing
// outwards, that is brighter outside; -1: brighter inside) in a band that
// narrows from start_tolerance to final_tolerance, each fit weighted by the
// inverse squared gradient of the conic (so that it minimises, to first
// order, the squared distances of the points) and by a Tukey weight of the
// distance. Empty when too few points remain or the fit stops being an
// ellipse.
// Points whose flag in used is set (a set of flags as long as the edge
// map's points, or empty) are left out, as belonging to an ellipse kept
// already. first_band, where given (with no used flags), holds what
// polarity_near(edges, guess, settings, t) gathered, t the first band's
// width max(start_tolerance, final_tolerance): the first step takes its
// points of the polarity instead of searching the band again (the same
// points, in the same order).
std::optional<fitted_ellipse> fit_to_edges(const edge_map& edges, const ellipse& guess,
                                           int polarity, const fit_settings& settings,
                                           std::span<const std::uint8_t> used, fit_scratch& scratch,
                                           std::span<const near_point> first_band = {});
std::optional<fitted_ellipse> fit_to_edges(const edge_map& edges, const ellipse& guess,
                                           int polarity, const fit_settings& settings,
                                           std::span<const std::uint8_t> used);

// fit_to_edges in its two parts: the fit and its support (clutter and
// contrast left at 0), and then, where the score reaches the settings'
// least_score, the clutter and the contrast (the contrast only where the
// clutter is within the settings' most_clutter). A caller that can tell
// from the support alone that a fit is of no use skips the second part,
// which measures the band three times more.
std::optional<fitted_ellipse> fit_shape(const edge_map& edges, const ellipse& guess, int polarity,
                                        const fit_settings& settings,
                                        std::span<const std::uint8_t> used, fit_scratch& scratch,
                                        std::span<const near_point> first_band = {});

// fit_shape in its steps, so that a caller may look at a fit halfway and
// take its last steps only where they are of use: the state of the fit
// between steps, the steps, and the last fit with the points moved for the
// edge's blur and the support measured. Steps taken in two calls give the
// same fit as in one.
struct fit_progress {
    ellipse shape;
    double tolerance = 0;    // pixels: the band of the next step
    int steps = 0;           // steps taken
    bool converged = false;  // the last step, in the final band, moved the fit by under 1e-3 pixel
};
fit_progress start_fit(const ellipse& guess, const fit_settings& settings);
// Steps until `until` steps (at most settings.iterations) are taken or the
// fit has converged; false when the fit fails (too few points, or no
// longer a plausible ellipse). first_band as for fit_to_edges, read by the
// first step only.
bool fit_steps(const edge_map& edges, fit_progress& progress, int polarity,
               const fit_settings& settings, std::span<const std::uint8_t> used,
               fit_scratch& scratch, std::span<const near_point> first_band, int until);
fitted_ellipse finish_fit(const edge_map& edges, const ellipse& shape, int polarity,
                          const fit_settings& settings, std::span<const std::uint8_t> used,
                          fit_scratch& scratch);
void measure_contrast(const edge_map& edges, fitted_ellipse& fit, const fit_settings& settings,
                      int polarity, fit_scratch& scratch);

// The support of an ellipse: perimeter bins no longer than a pixel, the
// fraction inside the image, and the fraction of those covered by an edge
// point within the support distance whose gradient agrees with the normal.
// A point covers the perimeter halfway to its neighbours along a clean
// edge (the maxima lie one a row or one a column apart), so a clean edge
// covers all of it.
// Only points of the given polarity count (0: either), and none whose used
// flag is set.
fitted_ellipse measure_support(const edge_map& edges, const ellipse& e,
                               const fit_settings& settings, int polarity,
                               std::span<const std::uint8_t> used, fit_scratch& scratch);
fitted_ellipse measure_support(const edge_map& edges, const ellipse& e,
                               const fit_settings& settings, int polarity,
                               std::span<const std::uint8_t> used);

// The fractions of the edge points within tolerance of e, their gradient
// within the angle of its normal, that point outwards (positive) and
// inwards (negative): which polarities are worth fitting; the median
// width of the edge under them (edge_point::width2), pixels, 0 where none
// was measured; and how far the two senses keep to stretches of their own
// along the perimeter: of the points in each of polarity_sectors sectors
// of e's parameter, the share of the sector's commoner sense, over all
// sectors (1: every sector of one sense; about 0.6 where the senses are
// mixed at random, ten points a sector). And the edge points in the band
// whose gradients lie further than that angle from the normal, per square
// pixel of the band (its width 2 tolerance times the perimeter): the
// clutter about the guess.
inline constexpr int polarity_sectors = 16;
struct polarity_share {
    double outward = 0, inward = 0;
    double width = 0;
    double sector_purity = 0;
    double clutter_density = 0;
};
polarity_share polarity_near(const edge_map& edges, const ellipse& e, const fit_settings& settings,
                             double tolerance, fit_scratch& scratch);
polarity_share polarity_near(const edge_map& edges, const ellipse& e, const fit_settings& settings,
                             double tolerance);

// Sets the used flag of the points that support e with the given polarity.
void mark_support(const edge_map& edges, const ellipse& e, const fit_settings& settings,
                  int polarity, std::span<std::uint8_t> used);

}  // namespace finder
