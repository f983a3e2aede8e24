/*
 * Refits each kept ellipse marked refine to level 0's edge points and takes over the new shape
 * only when it still matches the old one.
 */
#include "finder/refine.h"

#include <cmath>

#include "finder/likeness.h"

namespace finder {

void refine_blurred(std::span<kept> results, fit_levels& levels, double sigma) {
    const fit_level& level0 = level_points(levels, 0);
    for (kept& k : results) {
        if (!k.refine)
            continue;
        // An ellipse verified on level 2 has scale 4: tolerances of 6 level-0 pixels and a support
        // distance of 4.
        const double scale = std::ldexp(1.0, k.fit_level);
        fit_settings settings;
        settings.start_tolerance = 1.5 * scale;
        settings.final_tolerance = 1.5 * scale;
        settings.support_distance = scale;
        settings.edge_sigma = sigma;
        const int polarity = k.fit.polarity > 0.5 ? 1 : k.fit.polarity < -0.5 ? -1 : 0;
        const auto fit = fit_to_edges(*level0.map, k.fit.shape, polarity, settings, {});
        if (fit && same_ellipse(fit->shape, k.fit.shape))
            k.fit.shape = fit->shape;
    }
}

}  // namespace finder
