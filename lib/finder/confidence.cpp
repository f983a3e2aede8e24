#include "finder/confidence.h"

#include <algorithm>
#include <cmath>

#include "finder/candidates.h"
#include "finder/likeness.h"

namespace finder {

namespace {

// The fit's measures where its edge is sharp, and the noise there.
struct sharp_measures {
    fitted_ellipse fit;
    double noise;
};

sharp_measures measured_where_sharp(const kept& k, fit_levels& levels, double sigma) {
    const fit_level& own = level_points(levels, k.fit_level);
    if (k.refine || k.fit_level != 0)
        return {k.fit, own.noise};
    fit_settings settings;
    settings.edge_sigma = sigma;
    const polarity_share share = polarity_near(*own.map, k.fit.shape, settings, 1.5);
    const int level = sharp_level(share.width, sigma, static_cast<int>(levels.pyramid.size()) - 1);
    if (level == 0)
        return {k.fit, own.noise};
    const int polarity = k.fit.polarity > 0.5 ? 1 : k.fit.polarity < -0.5 ? -1 : 0;
    const fit_level& sharp = level_points(levels, level);
    const auto fit =
        fit_to_edges(*sharp.map, from_level0(k.fit.shape, level), polarity, settings, {});
    if (!fit || !same_ellipse(to_level0(fit->shape, level), k.fit.shape))
        return {k.fit, own.noise};
    sharp_measures out{*fit, sharp.noise};
    out.fit.shape = k.fit.shape;
    return out;
}

}  // namespace

row_evidence evidence_of(const kept& k, fit_levels& levels, double sigma, double center_votes) {
    const sharp_measures m = measured_where_sharp(k, levels, sigma);
    const fitted_ellipse& f = m.fit;
    const double noise = m.noise;
    row_evidence e{};
    e.support = f.score;
    e.contrast = f.contrast;
    e.longest_run = f.longest_run;
    e.rms = f.rms;
    e.clutter = f.clutter;
    e.semi_minor = f.shape.b;
    e.ratio = f.shape.b > 0.0 ? f.shape.a / f.shape.b : 1.0;
    e.snr = f.strength / std::max(noise, 0.5);
    e.tip_support = f.tip_support;
    e.weaker_tip_support = f.weaker_tip_support;
    e.purity = std::fabs(f.polarity);
    e.supported_length = f.score * perimeter(f.shape);
    e.inside = f.inside_fraction;
    e.center_votes = center_votes;
    e.own_support = k.own_support;
    e.refine = k.refine;
    e.outline = k.outline;
    return e;
}

std::array<double, feature_count> features_of(const row_evidence& e) {
    return {
        1.0,
        e.support,
        e.contrast,
        e.longest_run,
        std::min(e.rms / std::sqrt(0.15 * 0.15 + (0.012 * e.semi_minor) * (0.012 * e.semi_minor)),
                 10.0),
        std::min(e.clutter, 3.0),
        std::log(std::clamp(e.semi_minor, 1.0, 1000.0)),
        std::log(std::clamp(e.ratio, 1.0, 50.0)),
        std::log(std::clamp(e.snr, 0.1, 1000.0)),
        e.tip_support,
        e.weaker_tip_support,
        e.purity,
        e.outline ? 1.0 : 0.0,
        std::log(std::clamp(e.supported_length, 1.0, 1e5)),
        e.inside,
        std::log1p(std::max(e.center_votes, 0.0)),
        e.own_support};
}

// Calibrated by bench/photos/calibrate.py BUILD (seeds 1 and 2, l2 0.3, a
// generated row weighing as much as a photograph's): an L2-regularised
// logistic regression over the rows of the 85 photographs of bench/photos
// and of the generated scenes of seeds 1 and 2. Held out by image (five
// folds), the photographs gave P 59%, R 72% at a least score of 0.2 (the
// default), P 65%, R 71% at 0.3 and P 72%, R 64% at 0.5; the default keeps
// 97% of the generated scenes' ellipses (seeds 1 to 3), where a higher one
// loses small ellipses in noise and half-hidden ones in crowds, which look
// like the specks and texture of photographs. The fit leans most on the
// support before the competition for edge points, the perimeter inside the
// image, little crossing clutter and a close fit.
const std::array<double, feature_count> confidence_weights = {
    -4.4635, 1.1869, -0.6222, -0.5720, -2.7390, -6.3306, -0.3137, -1.3343, 0.0471,
    0.9323,  0.2292, -0.1598, -1.7140, -0.0503, 3.7657,  0.4138,  6.1746};

double confidence(const row_evidence& e) {
    const std::array<double, feature_count> x = features_of(e);
    double z = 0.0;
    for (std::size_t i = 0; i < feature_count; ++i)
        z += confidence_weights[i] * x[i];
    return 1.0 / (1.0 + std::exp(-z));
}

}  // namespace finder
