#pragma once
// Stage 1 of find_ellipses: the edge thresholds, fitted to the image's
// noise (Immerkaer's estimate) unless the options give them.

#include "ellipse_pairs/ellipse_pairs.h"
#include "ellipse_pairs/find_ellipses.h"

namespace finder {

// Noise multiples of the edge thresholds. The lower one admits edge points
// for the fits and the tracking; the upper one starts tracked edges. On
// pure noise of any strength about 4% of the gradient magnitudes pass the
// lower and 0.03% the upper.
inline constexpr double low_noise_multiple = 2.5;
inline constexpr double high_noise_multiple = 4.0;
// The least thresholds, grey levels per pixel, for images with hardly any
// noise (rendered or quantised), where the noise multiples are near 0.
inline constexpr double least_low = 1.5;
inline constexpr double least_high = 4.0;

struct edge_thresholds {
    double noise;  // standard deviation of the image's noise, grey levels
    double gain;   // of the sub-pixel detector's gradient for noise of unit deviation
    double low;    // grey levels per pixel
    double high;
};

// The thresholds of the full-resolution sub-pixel edges: options.low and
// options.high where they are set (above 0), else the noise multiples.
edge_thresholds choose_thresholds(ellipse_pairs::image_view image,
                                  const ellipse_pairs::find_options& options, int threads = 1);

// The lower threshold fitted to noise of this deviation, for a detector
// whose gradient has this noise gain.
double noise_low(double noise, double gain);

// The settings of the library's edge detector (sigma 1) on a pyramid level
// whose noise has this deviation: the same noise multiples, in its strength
// bytes.
ellipse_pairs::edge_options level_edge_options(double noise);

}  // namespace finder
