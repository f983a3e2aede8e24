#pragma once
// The confidence of a row: how likely it is an ellipse of the image that a
// person would mark, from the evidence of its fit, as a logistic model
// calibrated on photographs marked by eye and on generated scenes with
// exact truth (bench/photos/calibrate.py). It is the table's score, and
// find_options::min_score keeps the rows that reach it: raising it trades
// recall for precision steadily.

#include <array>
#include <cstddef>

#include "finder/edge_points.h"
#include "finder/stages.h"

namespace finder {

// The evidence of one kept ellipse, as the model reads it.
struct row_evidence {
    double support;          // fitted_ellipse::score: supported fraction of the perimeter
    double contrast;         // against the shrunk and grown controls
    double longest_run;      // fraction of the perimeter
    double pieced;           // fraction of the perimeter in pieces of its curve
    double rms;              // pixels of the level fitted
    double clutter;          // crossing edge points per pixel of perimeter
    double quieter_clutter;  // the same of the quieter side, twice over
    double semi_minor;       // b, level-0 pixels
    double ratio;            // a / b
    double snr;              // edge strength over the noise of the level fitted
    double tip_support;
    double weaker_tip_support;
    double purity;            // |mean polarity|: 1 for one polarity all round
    double supported_length;  // support times the perimeter, level-0 pixels
    double inside;            // fraction of the perimeter inside the image
    double center_votes;      // the row's edge-pair centre votes
    double own_support;       // support before the competition for edge points
    double surround;          // spread of the ground outside over the contrast (surround.h)
    double inside_spread;     // spread of the inside over the contrast
    bool refine;              // verified on a coarser level (blurred edge)
    bool outline;             // a drawn outline's mid-line
};

// The evidence of a kept ellipse: the measures of its fit where its edge is
// sharp, so that an object reads the same at every resolution. A fit of a
// blurred edge made on level 0 is measured again on the level where that
// edge is sharp (candidates.h); one verified there keeps its own measures.
// The grey levels about it are read from the image itself (level 0).
row_evidence evidence_of(const kept& k, fit_levels& levels, double sigma, double center_votes,
                         ellipse_pairs::image_view image);

inline constexpr std::size_t feature_count = 22;

// The model's inputs: 1, then transforms of the evidence (logarithms of
// sizes and ratios, clamped to ranges seen in calibration; the rms over
// what a close fit of an object of that size strays by, about 0.15 pixel
// and 1.2% of b, so that a lumpy coin reads alike at every resolution;
// how far b lies below 6 and below 12 pixels; the spreads of the ground
// and of the inside and the quieter side's clutter, clamped at 3).
// Whether the fit was verified on a coarser level is not among them: where
// it was, the evidence is already that level's.
std::array<double, feature_count> features_of(const row_evidence& e);

// The model's weights, one per feature.
extern const std::array<double, feature_count> confidence_weights;

// The logistic of the weighted features, 0 to 1.
double confidence(const row_evidence& e);

}  // namespace finder
