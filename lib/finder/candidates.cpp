#include "finder/candidates.h"

#include <algorithm>
#include <cmath>

#include "finder/likeness.h"
#include "finder/verification.h"

namespace finder {

namespace {

// Whether a guess's arc lies along an ellipse all the way (within the
// spread of its level's pixels): another arc of an ellipse fitted already,
// whose fit would find that ellipse again.
bool runs_along(const guess& g, const ellipse& e) {
    if (g.arc_count == 0)
        return false;
    const conic k = to_conic(e);
    const double tolerance = 1.0 + 0.75 * static_cast<double>(1 << g.level);
    for (std::size_t i = 0; i < g.arc_count; ++i)
        if (!(std::fabs(sampson_distance(k, g.arc[2 * i], g.arc[2 * i + 1])) <= tolerance))
            return false;
    return true;
}

// The fit's settings for a guess fitted to the edge points of a level: the
// band it starts in is wider the coarser the guess's level was.
fit_settings settings_for(const guess& g, int level, const ellipse_pairs::find_options& o) {
    fit_settings settings;
    settings.start_tolerance = 1.5 * std::ldexp(1.0, g.level - level) + 1.5;
    settings.edge_sigma = o.sigma;
    settings.least_score = o.min_score;
    return settings;
}

}  // namespace

int sharp_level(double width, double sigma, int last_level) {
    const double blur2 = std::max(0.0, width * width - sigma * sigma);
    int level = 0;
    while (level < last_level &&
           std::sqrt(blur2 / std::ldexp(1.0, 2 * level) + sigma * sigma) > most_sharp_width)
        ++level;
    return level;
}

std::vector<candidate> fit_candidates(std::span<const guess> guesses, fit_levels& levels,
                                      const ellipse_pairs::find_options& o) {
    const edge_map& edges = *levels.made.front().map;
    const double noise = levels.made.front().noise;
    const int level_count = static_cast<int>(levels.pyramid.size());
    const double max_a = o.max_size > 0.0 ? o.max_size / 2.0 : HUGE_VAL;
    std::vector<candidate> candidates;
    std::vector<ellipse> failed;
    const bool fallback = noise >= least_fallback_noise;
    for (const guess& g : guesses) {
        if (std::any_of(failed.begin(), failed.end(),
                        [&](const ellipse& f) { return same_ellipse(f, g.shape); }))
            continue;
        bool any = false;
        double one_sided = 0.0;  // the best score of a fit of one polarity
        // An ellipse over a background that is brighter on one side and
        // darker on the other (one painted across another) has edges of
        // both polarities along its perimeter: when neither polarity gives a
        // fit of least_one_sided_score, both together are tried.
        // A polarity that hardly any edge point near the guess has is not
        // fitted: a filled ellipse's edge has one.
        const fit_settings level0_settings = settings_for(g, 0, o);
        const polarity_share share =
            polarity_near(edges, g.shape, level0_settings, level0_settings.start_tolerance);
        for (int polarity : {1, -1, 0}) {
            if (polarity == 0 && any && one_sided >= least_one_sided_score)
                break;
            if ((polarity == 1 && share.outward < least_polarity_share) ||
                (polarity == -1 && share.inward < least_polarity_share) ||
                (polarity == 0 && std::min(share.outward, share.inward) < least_polarity_share))
                continue;
            const bool known =
                std::any_of(candidates.begin(), candidates.end(), [&](const candidate& k) {
                    // A fit of a blurred edge on a coarser level may span two
                    // edges that level 0 tells apart: it does not keep their
                    // guesses from being fitted there.
                    if (k.polarity != polarity || k.refine)
                        return false;
                    const ellipse e = to_level0(k.fit.shape, k.level);
                    // In strong noise another guess's fit may fail at full
                    // resolution and find a better fit on a coarser level, so
                    // there only a like guess is passed over.
                    return same_ellipse(e, g.shape) || (!fallback && runs_along(g, e));
                });
            if (known) {
                any = true;
                one_sided = 1.0;
                continue;
            }
            // The levels tried, finest first: level 0, those of the fall-back
            // in strong noise, and the level where a blurred edge is sharp.
            const int last_level =
                std::min(fallback ? std::min(g.level, most_fit_level) : 0, level_count - 1);
            const int sharp = sharp_level(share.width, o.sigma, level_count - 1);
            // Level 0 first and, finest first, the fall-back levels in strong
            // noise; then the level where a blurred edge is sharp.
            for (int step = 0; step <= last_level + 1; ++step) {
                const int level = step <= last_level ? step : sharp;
                if (step > last_level && sharp <= last_level)
                    break;
                const fit_level& fl = level_points(levels, level);
                const fit_settings settings = settings_for(g, level, o);
                const auto fit =
                    fit_to_edges(*fl.map, from_level0(g.shape, level), polarity, settings, {});
                if (!fit || !acceptable(*fit, fl.noise, o.min_score))
                    continue;
                const ellipse e = to_level0(fit->shape, level);
                if (2.0 * e.a < o.min_size || e.a > max_a || e.a > o.max_ratio * e.b)
                    break;
                candidates.push_back(
                    {*fit, polarity, level, g.level, settings, level > last_level});
                if (polarity != 0)
                    one_sided = std::max(one_sided, fit->score);
                any = true;
                break;
            }
        }
        if (!any)
            failed.push_back(g.shape);
    }
    return candidates;
}

}  // namespace finder
