#include "finder/confidence.h"

#include <algorithm>
#include <cmath>

#include "finder/candidates.h"
#include "finder/likeness.h"
#include "finder/surround.h"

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
    const int polarity = k.fit.polarity > 0.5 ? 1 : k.fit.polarity < -0.5 ? -1 : 0;
    const auto sharp = fit_where_sharp(levels, k.fit, polarity, share.width, sigma);
    if (!sharp)
        return {k.fit, own.noise};
    sharp_measures out{sharp->fit, sharp->noise};
    out.fit.shape = k.fit.shape;
    return out;
}

// How far below `size` a semi-minor axis lies, as a logarithm (0 at and
// above it): the specks of photographs, a few pixels across, pass every
// test of an ellipse's edge as well as a real one of that size, but are
// seldom one a person would mark; the model weighs smallness apart from
// the size's logarithm, which goes on for large ones.
double small_below(double semi_minor, double size) {
    return std::max(0.0, std::log(size / std::max(semi_minor, 0.5)));
}

}  // namespace

row_evidence evidence_of(const kept& k, fit_levels& levels, double sigma, double center_votes,
                         ellipse_pairs::image_view image) {
    const sharp_measures m = measured_where_sharp(k, levels, sigma);
    const fitted_ellipse& f = m.fit;
    const double noise = m.noise;
    row_evidence e{};
    e.support = f.score;
    e.contrast = f.contrast;
    e.longest_run = f.longest_run;
    e.pieced = f.pieced_support;
    e.rms = f.rms;
    e.clutter = f.clutter;
    e.quieter_clutter = f.quieter_clutter;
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
    const grey_spread spread = spread_about(image, k.fit.shape);
    e.surround = spread.outside;
    e.inside_spread = spread.inside;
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
        e.own_support,
        small_below(e.semi_minor, 6.0),
        small_below(e.semi_minor, 12.0),
        std::min(e.surround, 3.0),
        std::min(e.inside_spread, 3.0),
        std::min(e.quieter_clutter, 3.0)};
}

// Calibrated by bench/photos/calibrate.py BUILD (l2 0.1, seeds 1 and 2,
// a generated row weighing as much as a photograph's): an L2-regularised
// logistic regression over the rows of the 85 photographs of bench/photos
// and of the generated scenes of seeds 1 and 2. Held out by image (five
// folds), the photographs gave P 75%, R 73% at a least score of 0.3 (the
// default), P 70%, R 74% at 0.2 and P 82%, R 69% at 0.5 (without the
// spreads of the ground and the inside and the quieter side's clutter:
// P 64%, R 76% at 0.2). The default is the highest at which the tiled and
// enlarged coins and the generated scenes keep their ellipses: at 0.4 two
// coins of the sample photograph (relief clutters their rims) and small
// ellipses of the generated scenes in noise and crowds, which look like
// the specks and texture of photographs, go. The fit leans
// most on the support before the competition for edge points, little
// crossing clutter (less against clutter on both sides, as about a coin's
// relief and its neighbours, than on one), a close fit, how far below 6
// pixels the semi-minor axis lies, and an even ground about the ellipse.
const std::array<double, feature_count> confidence_weights = {
    -3.9687, 2.1044,  -0.7883, -1.0684, -2.7407, -7.3826, -1.6904, -1.7729,
    0.0486,  0.2308,  -0.7176, -0.8217, -0.0364, 1.1119,  2.6576,  0.4356,
    8.2798,  -6.6399, 0.7044,  -0.8974, -0.6649, 6.9544};

double confidence(const row_evidence& e) {
    const std::array<double, feature_count> x = features_of(e);
    double z = 0.0;
    for (std::size_t i = 0; i < feature_count; ++i)
        z += confidence_weights[i] * x[i];
    return 1.0 / (1.0 + std::exp(-z));
}

}  // namespace finder
