#pragma once
// The tests a fit must pass to become a candidate, and again when it is
// measured without the edge points of the ellipses kept before it
// (selection.h): enough of its perimeter supported, contrast against the
// same ellipse shrunk and grown, a support that looks like one edge rather
// than clutter it touches here and there, rounded ends for slivers, a close
// fit for small ones, and little crossing clutter.

#include <cstdint>

#include "finder/fit_support.h"

namespace finder {

// The least supported fraction of the perimeter a fit is kept with, in
// every stage; what a row needs beyond it is the table's confidence
// (confidence.h), which find_options::min_score bounds.
inline constexpr double least_support = 0.5;
// A fit must score at least this much above its shrunk and grown controls
// (fit_support.h): edges of texture and clutter support ellipses of every
// size about as well, an ellipse's own edge only itself.
inline constexpr double least_contrast = 0.3;
// A short perimeter is easily supported by chance, so the contrast must
// also reach least_contrast_sum / sqrt(perimeter): 0.76 for a perimeter of 25
// pixels, 0.38 for 100. Textures of blobs a few pixels across, and the
// reliefs on coins, otherwise give fits of this size with contrasts up to
// 0.7.
inline constexpr double least_contrast_sum = 3.8;
// Nothing thinner than this semi-minor axis (pixels) is an ellipse here.
inline constexpr double least_semi_minor = 2.0;
// The edge test (edge_like). Measured on generated scenes with exact truth
// (scripts/bench_find_ellipses.sh): of the fits that passed the score and
// contrast tests, 99.5% of those of real ellipses and 3% of the others
// pass it; the others were mostly circles inscribed in squares of
// checkerboards and fits chasing pure noise.
inline constexpr double least_clean_run = 0.3;  // fraction of the perimeter inside the image
inline constexpr double most_clean_rms = 0.3;   // pixels
// A close fit with a run shorter than this needs least_clean_score: wavy
// stripes give lobes of about 0.63 with runs of 0.47.
inline constexpr double least_clean_long_run = 0.5;
inline constexpr double least_clean_score = 0.65;
// A fit closer still passes with the least clean run whatever its score:
// an ellipse half hidden by another keeps a close run of its own.
inline constexpr double most_tight_rms = 0.2;
// The closest fits, most of their perimeter supported, pass with shorter
// runs: an ellipse painted across another, of a grey between it and the
// background, has its edge broken where it crosses the other's.
inline constexpr double most_closest_rms = 0.15;
inline constexpr double least_crossed_score = 0.75;
inline constexpr double least_crossed_run = 0.2;
inline constexpr double least_long_run = 0.6;
// An ellipse behind others is supported in pieces (fit_support.h): most of
// its perimeter in pieces of its own curve, closely fitted, stands for one
// long run, the arcs on either side of what hides it grouped as one curve.
// What hides it crosses its edge at the junctions only: little clutter
// (fit_support.h) about it elsewhere, where texture that happens to give
// curved pieces crosses them all along.
inline constexpr double least_pieced_support = 0.6;
inline constexpr double most_pieced_clutter = 0.3;
inline constexpr double least_strong_score = 0.7;
inline constexpr double least_strong_contrast = 0.65;
inline constexpr double least_strong_run = 0.35;
inline constexpr double noisy_edge_ratio = 0.5;  // image noise over the edge's gradient magnitude
inline constexpr double least_noisy_score = 0.56;
inline constexpr std::int32_t least_noisy_samples = 40;
// An ellipse this much longer than wide needs the support of one of its
// ends (fit_support.h): wavy stripes otherwise give slivers of score 0.65.
inline constexpr double elongated_ratio = 2.5;
inline constexpr double least_tip_support = 0.55;
// The longer an ellipse against its width, the more a band or a stroke
// looks like a piece of it: beyond long_ratio it needs least_long_score of
// its perimeter supported. (The generated scenes go to a ratio of 4.)
inline constexpr double long_ratio = 4.5;
inline constexpr double least_long_score = 0.8;
// A small ellipse (semi-minor axis below small_semi_minor pixels) is a
// close fit or none: too few pixels for a lumpy outline to show, so support
// straying further than small_rms plus small_rms_per_noise times the noise
// over the edge's strength is texture that happens to curve (grass, gravel,
// wood grain, the reflections on a spoon). Measured: 0.2% of the small
// ellipses of generated scenes fail it, and a quarter of the small rows of
// photographs without such objects.
inline constexpr double small_semi_minor = 8.0;
inline constexpr double small_rms = 0.25;
inline constexpr double small_rms_per_noise = 0.5;
// At most this clutter (fit_support.h) around an ellipse: of the
// ellipses of generated scenes, noise of up to 20 grey levels included,
// none had more than 0.63, while nine in ten of the rows fitted to grass,
// gravel, wood and the like had more.
inline constexpr double most_clutter = 0.75;
// At least this fraction of an ellipse's perimeter lies inside the image:
// an arc near the border says little of the rest.
inline constexpr double least_inside = 0.6;

// The rms bounds of the edge test above are those of small ellipses; a
// large object strays from an ellipse by a share of its size (a slice of
// fruit 245 pixels across by about 0.4 pixel, a clean run broken where its
// neighbours touch it), so they grow with the semi-minor axis b as
// sqrt(1 + (b / rms_growth_semi_minor)^2): by a tenth at 46 pixels, by
// 2.7 times at 250. Measured on the photographs of bench/photos and the
// generated scenes: from 30 to 100 pixels the same ellipses of the
// generated scenes found; at 100 one more fruit slice of the photographs
// and one false row fewer, at 60 two false rows more, at 30 no fewer.
inline constexpr double rms_growth_semi_minor = 100.0;
double rms_allowance(double semi_minor);

// Whether the support looks like an ellipse's own edge rather than a
// polygon or clutter it touches here and there (noise: of the image the
// fit's edge points come from, grey levels).
bool edge_like(const fitted_ellipse& f, double noise);

// All the tests of a fit (apart from its size), with the least score the
// options ask for.
bool acceptable(const fitted_ellipse& f, double noise, double min_score);

// Whether a fit whose clutter and contrast are not measured yet may pass
// acceptable once they are: acceptable with no clutter and a contrast as
// high as its score, the best either can be (the contrast is the score
// less a control's). Where not, measuring them is of no use.
bool may_be_acceptable(const fitted_ellipse& f, double noise, double min_score);

}  // namespace finder
