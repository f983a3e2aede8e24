#include "finder/verification.h"

#include <cmath>

namespace finder {

double rms_allowance(double semi_minor) {
    const double r = semi_minor / rms_growth_semi_minor;
    return std::sqrt(1.0 + r * r);
}

// A long unbroken run of support close to the curve, or a run over most of
// the perimeter. Where the noise is as strong as the edge, runs break up
// and the points scatter over the whole band, and a higher score on a long
// enough perimeter stands in for both. What counts as close grows with the
// ellipse (rms_allowance).
bool edge_like(const fitted_ellipse& f, double noise) {
    const double grow = rms_allowance(f.shape.b);
    const double clean_rms = most_clean_rms * grow;
    const double tight_rms = most_tight_rms * grow;
    const double closest_rms = most_closest_rms * grow;
    if (f.longest_run >= least_clean_run && f.rms <= clean_rms &&
        (f.longest_run >= least_clean_long_run || f.score >= least_clean_score))
        return true;
    if (f.longest_run >= least_long_run)
        return true;
    if (f.pieced_support >= least_pieced_support && f.rms <= clean_rms &&
        f.clutter <= most_pieced_clutter)
        return true;
    if (f.rms <= tight_rms && f.longest_run >= least_clean_run)
        return true;
    if (f.rms <= closest_rms && f.score >= least_crossed_score &&
        f.longest_run >= least_crossed_run)
        return true;
    // Real objects are seldom exact ellipses (a hand-struck coin strays by
    // a few tenths of a pixel): a strong, well contrasted support with a
    // fair run stands for the close fit.
    if (f.score >= least_strong_score && f.contrast >= least_strong_contrast &&
        f.longest_run >= least_strong_run)
        return true;
    const bool noisy = f.strength > 0.0 && noise >= noisy_edge_ratio * f.strength;
    return noisy && f.score >= least_noisy_score && f.samples >= least_noisy_samples;
}

bool acceptable(const fitted_ellipse& f, double noise, double min_score) {
    if (f.shape.a >= elongated_ratio * f.shape.b && f.tip_support < least_tip_support)
        return false;
    if (f.clutter > most_clutter)
        return false;
    if (f.shape.a > long_ratio * f.shape.b && f.score < least_long_score)
        return false;
    if (f.shape.b < small_semi_minor && f.strength > 0.0 &&
        f.rms > small_rms + small_rms_per_noise * noise / f.strength)
        return false;
    return f.score >= min_score && f.contrast >= least_contrast &&
           f.contrast * std::sqrt(static_cast<double>(f.samples)) >= least_contrast_sum &&
           f.inside_fraction >= least_inside && f.support >= 10 && f.shape.b >= least_semi_minor &&
           edge_like(f, noise);
}

bool may_be_acceptable(const fitted_ellipse& f, double noise, double min_score) {
    fitted_ellipse best = f;
    best.clutter = 0.0;
    best.contrast = f.score;
    return acceptable(best, noise, min_score);
}

}  // namespace finder
