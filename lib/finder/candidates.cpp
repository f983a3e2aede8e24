#include "finder/candidates.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "common/parallel.h"
#include "finder/box_index.h"
#include "finder/likeness.h"
#include "finder/verification.h"

namespace finder {

namespace {

// Whether a guess's arc lies along an ellipse all the way (within the
// spread of its level's pixels): another arc of an ellipse fitted already,
// whose fit would find that ellipse again.
double arc_tolerance(int level) { return 1.0 + 0.75 * static_cast<double>(1 << level); }

bool runs_along(const guess& g, const conic& k) {
    if (g.arc_count == 0)
        return false;
    const double tolerance = arc_tolerance(g.level);
    for (std::size_t i = 0; i < g.arc_count; ++i)
        if (!(std::fabs(sampson_distance(k, g.arc[2 * i], g.arc[2 * i + 1])) <= tolerance))
            return false;
    return true;
}

// The fit's settings for a guess fitted to the edge points of a level: the
// band it starts in is wider the coarser the guess's level was, the band it
// ends in narrower for a small guess.
fit_settings settings_for(const guess& g, int level, const ellipse_pairs::find_options& o) {
    fit_settings settings;
    settings.start_tolerance = 1.5 * std::ldexp(1.0, g.level - level) + 1.5;
    settings.edge_sigma = o.sigma;
    settings.least_score = o.min_score;
    settings.most_clutter = most_clutter;
    settings.final_tolerance = std::clamp(final_band_per_semi_minor * std::ldexp(g.shape.b, -level),
                                          least_final_band, settings.final_tolerance);
    return settings;
}

// The guesses of levels up to this one find the candidates their arcs may
// run along through the index; coarser ones, few, look at every candidate.
constexpr int most_indexed_level = 2;

// The half-side of the box about an ellipse's centre that another centre
// within same_ellipse's reach of it meets.
double likeness_reach(const ellipse& e) { return std::max(2.0, 0.2 * e.b); }

// The box of a candidate in the index: its likeness reach, and the points
// whose distance (to first order) from its curve is within the arc
// tolerance of the indexed levels. Such a point lies within the ellipse
// grown about its centre by the factor t + sqrt(t^2 + 1), t the tolerance
// over the semi-minor axis (the conic's value over its gradient is at least
// (r^2 - 1) b / 2r at a normalised radius r).
box candidate_box(const ellipse& e) {
    const double t = arc_tolerance(most_indexed_level) / e.b;
    ellipse grown = e;
    const double factor = t + std::sqrt(t * t + 1.0);
    grown.a *= factor;
    grown.b *= factor;
    const box reach = around(e.cx, e.cy, likeness_reach(e));
    const box near = bounds(grown, 1.0);
    return {std::min(reach.x0, near.x0), std::min(reach.y0, near.y0), std::max(reach.x1, near.x1),
            std::max(reach.y1, near.y1)};
}

}  // namespace

double edge_width_at(double width, double sigma, int level) {
    const double blur2 = std::max(0.0, width * width - sigma * sigma);
    return std::sqrt(blur2 / std::ldexp(1.0, 2 * level) + sigma * sigma);
}

bool bare_tips(std::span<const near_point> near, const ellipse& e, double support_distance) {
    if (!(e.a >= elongated_ratio * e.b))
        return false;
    const conic k = to_conic(e);
    const double ct = std::cos(e.theta), st = std::sin(e.theta);
    double ends[2] = {0.0, 0.0};
    const double reach = e.b + support_distance, reach2 = reach * reach;
    for (const near_point& q : near) {
        if (!(std::fabs(sampson_distance(k, q.x, q.y)) <= support_distance))
            continue;
        const double u = ct * (q.x - e.cx) + st * (q.y - e.cy);
        const double v = -st * (q.x - e.cx) + ct * (q.y - e.cy);
        for (int end = 0; end < 2; ++end) {
            const double along = u - (end == 0 ? e.a : -e.a);
            if (along * along + v * v <= reach2)
                ends[end] += 1.0;
        }
    }
    const double most = most_bare_tip_points * e.b;
    return ends[0] < most && ends[1] < most;
}

int sharp_level(double width, double sigma, int last_level) {
    int level = 0;
    while (level < last_level && edge_width_at(width, sigma, level) > most_sharp_width)
        ++level;
    return level;
}

std::optional<sharp_fit> fit_where_sharp(fit_levels& levels, const fitted_ellipse& level0_fit,
                                         int polarity, double width, double sigma) {
    const int level = sharp_level(width, sigma, static_cast<int>(levels.pyramid.size()) - 1);
    if (level == 0)
        return std::nullopt;
    fit_settings settings;
    settings.edge_sigma = sigma;
    const fit_level& sharp = level_points(levels, level);
    const ellipse& shape = level0_fit.shape;
    const auto fit = fit_to_edges(*sharp.map, from_level0(shape, level), polarity, settings, {});
    if (!fit || !same_ellipse(to_level0(fit->shape, level), shape) ||
        (shape.b >= least_crowded_semi_minor &&
         fit->clutter > level0_fit.clutter + most_sharp_clutter_gain))
        return std::nullopt;
    return sharp_fit{*fit, level, sharp.noise};
}

namespace {

// A fit that a guess asked for, and the noise of its level.
struct level_fit {
    std::optional<fitted_ellipse> fit;
    double noise = 0.0;
};

// The fits of one guess tried ahead, on another thread, as though no
// candidate were known yet: the guess's own logic asks for them again, in
// order, and takes those that match.
struct fits_ahead {
    polarity_share share;
    struct tried {
        int polarity, level;
        level_fit result;
    };
    std::vector<tried> fits;
};

// What a guess's fits may try: the polarities its edge points have
// (bits 1, 2 and 4 for outward, inward and both together), the levels up
// to last_level in turn, and then the level sharp where a blurred or large
// edge is fitted again.
struct fit_plan {
    unsigned polarities = 0;
    int last_level = 0;
    int sharp = 0;
};

unsigned polarity_bit(int polarity) { return polarity == 1 ? 1u : polarity == -1 ? 2u : 4u; }

// A guess in dense clutter is not fitted (most_guess_clutter_density). A
// polarity that hardly any edge point near the guess has is not fitted:
// a filled ellipse's edge has one.
fit_plan plan_of(const guess& g, const polarity_share& share, int level_count, bool fallback,
                 const ellipse_pairs::find_options& o) {
    fit_plan plan;
    if (share.clutter_density > most_guess_clutter_density)
        return plan;
    if (share.outward >= least_polarity_share)
        plan.polarities |= polarity_bit(1);
    if (share.inward >= least_polarity_share)
        plan.polarities |= polarity_bit(-1);
    if (std::min(share.outward, share.inward) >= least_polarity_share &&
        share.sector_purity >= least_sector_purity)
        plan.polarities |= polarity_bit(0);
    // The levels tried, finest first: level 0 and those of the fall-back in
    // strong noise; then the level where a blurred edge is sharp.
    plan.last_level = std::min(fallback ? std::min(g.level, most_fit_level) : 0, level_count - 1);
    // A large guess is also tried on the level where it is
    // large_semi_minor across: a large object's own texture and relief,
    // which clutters its outline at full resolution, average away there.
    plan.sharp = sharp_level(share.width, o.sigma, level_count - 1);
    while (plan.sharp + 1 < level_count &&
           g.shape.b >= large_semi_minor * std::ldexp(2.0, plan.sharp))
        ++plan.sharp;
    return plan;
}

// One guess's candidates (shapes at their levels): for each polarity of
// its plan, unless known(polarity) says a candidate like it was found
// already, the levels in turn until one gives an acceptable fit;
// fit(polarity, level, settings) gives the fit of a level. Guesses of no
// use anywhere stop at the first level that gives a fit too large or small
// for the options.
template <class Known, class Fit>
std::vector<candidate> fit_guess(const guess& g, const polarity_share& share, const fit_plan& plan,
                                 const ellipse_pairs::find_options& o, Known&& known, Fit&& fit) {
    std::vector<candidate> out;
    const double max_a = o.max_size > 0.0 ? o.max_size / 2.0 : HUGE_VAL;
    double one_sided = 0.0;  // the best score of a fit of one polarity
    // An ellipse over a background that is brighter on one side and darker
    // on the other (one painted across another) has edges of both
    // polarities along its perimeter: when neither polarity gives a fit of
    // least_one_sided_score, both together are tried.
    for (int polarity : {1, -1, 0}) {
        if (polarity == 0 && one_sided >= least_one_sided_score)
            break;
        if ((plan.polarities & polarity_bit(polarity)) == 0)
            continue;
        if (known(polarity)) {
            one_sided = 1.0;
            continue;
        }
        // Level 0 first and, finest first, the fall-back levels in strong
        // noise; then the level where a blurred edge is sharp, where the
        // edge is clearly blurred (clearly_blurred_width) or the fits before
        // found an edge along most of the guess (a fit of at least
        // least_support), which texture seldom gives.
        bool edge_seen = share.width >= clearly_blurred_width;
        const int last_level = plan.last_level, sharp = plan.sharp;
        for (int step = 0; step <= last_level + 1; ++step) {
            const int level = step <= last_level ? step : sharp;
            if (step > last_level && (sharp <= last_level || !edge_seen))
                break;
            const fit_settings settings = settings_for(g, level, o);
            const level_fit tried = fit(polarity, level, settings);
            const std::optional<fitted_ellipse>& f = tried.fit;
            edge_seen = edge_seen || (f && f->score >= least_support);
            if (!f || !acceptable(*f, tried.noise, o.min_score))
                continue;
            const ellipse e = to_level0(f->shape, level);
            if (2.0 * e.a < o.min_size || e.a > max_a || e.a > o.max_ratio * e.b)
                break;
            out.push_back(
                {*f, polarity, level, g.level, settings, level > last_level, share.width});
            if (polarity != 0)
                one_sided = std::max(one_sided, f->score);
            break;
        }
    }
    return out;
}

// The level's edge points where they are made already, else null.
const fit_level* made_level(const fit_levels& levels, int level) {
    for (const fit_level& f : levels.made)
        if (f.level == level)
            return &f;
    return nullptr;
}

// How far the fits tried ahead may run before the guesses taken in order,
// in guesses a thread: enough that a slow guess holds no thread up, few
// enough that the fits of guesses passed over in the end cost little.
constexpr std::size_t guesses_ahead_per_thread = 32;

}  // namespace

std::vector<candidate> fit_candidates(std::span<const guess> guesses, fit_levels& levels,
                                      const ellipse_pairs::find_options& o, int threads) {
    const edge_map& edges = *levels.made.front().map;
    const double noise = levels.made.front().noise;
    const int level_count = static_cast<int>(levels.pyramid.size());
    std::vector<candidate> candidates;
    // Of each candidate: its shape at level 0 and its conic, and where it
    // is (candidate_box).
    std::vector<ellipse> candidate_shapes;
    std::vector<conic> candidate_conics;
    box_index candidate_index(levels.pyramid[0].rows, levels.pyramid[0].cols);
    const bool fallback = noise >= least_fallback_noise;
    // The share of a guess's polarities, from the points in its first band
    // at level 0, which the scratch keeps for the guess's fits there (the
    // first step of each takes them rather than searching again).
    auto share_of = [&](const guess& g, fit_scratch& scratch) {
        const fit_settings level0_settings = settings_for(g, 0, o);
        const polarity_share share = polarity_near(edges, g.shape, level0_settings,
                                                   level0_settings.start_tolerance, scratch);
        scratch.guess_band = scratch.near;
        return share;
    };
    // band: true where the scratch holds this guess's first band.
    auto fit_on = [&](const fit_level& fl, const guess& g, int polarity, int level,
                      const fit_settings& settings, fit_scratch& scratch, bool band) {
        const std::span<const near_point> first =
            band && level == 0 ? std::span<const near_point>(scratch.guess_band)
                               : std::span<const near_point>();
        // The first steps; the rest, and the clutter and the contrast, only
        // for a fit that may pass with them.
        fit_progress progress = start_fit(from_level0(g.shape, level), settings);
        if (!fit_steps(*fl.map, progress, polarity, settings, {}, scratch, first, tip_check_steps))
            return level_fit{std::nullopt, fl.noise};
        if (!progress.converged &&
            bare_tips(scratch.near, progress.shape, settings.support_distance))
            return level_fit{std::nullopt, fl.noise};
        if (!fit_steps(*fl.map, progress, polarity, settings, {}, scratch, first, first_fit_steps))
            return level_fit{std::nullopt, fl.noise};
        fitted_ellipse fit = finish_fit(*fl.map, progress.shape, polarity, settings, {}, scratch);
        if (!may_be_acceptable(fit, fl.noise, o.min_score))
            return level_fit{fit, fl.noise};
        if (!progress.converged && progress.steps < settings.iterations) {
            if (!fit_steps(*fl.map, progress, polarity, settings, {}, scratch, {},
                           settings.iterations))
                return level_fit{std::nullopt, fl.noise};
            fit = finish_fit(*fl.map, progress.shape, polarity, settings, {}, scratch);
            if (!may_be_acceptable(fit, fl.noise, o.min_score))
                return level_fit{fit, fl.noise};
        }
        measure_contrast(*fl.map, fit, settings, polarity, scratch);
        return level_fit{fit, fl.noise};
    };
    // With several threads every level's points are made first, so that
    // the fits tried ahead read them and none is made on the way.
    if (threads > 1)
        make_every_level(levels, threads);
    // With several threads the fits of the guesses are tried ahead on
    // them, a ring of guesses_ahead_per_thread a thread ahead of the
    // guesses taken in order here.
    const std::size_t window =
        threads > 1 ? guesses_ahead_per_thread * static_cast<std::size_t>(threads) : 1;
    std::vector<fits_ahead> ahead(threads > 1 ? window : 0);
    // One set of buffers a thread: 0 the guesses' in turn, 1 on those that
    // try ahead.
    std::vector<fit_scratch> scratch(threads > 1 ? static_cast<std::size_t>(threads) + 1 : 1);
    auto try_ahead = [&](std::size_t i, std::size_t worker) {
        const guess& g = guesses[i];
        fits_ahead& a = ahead[i % window];
        a.fits.clear();
        fit_scratch& own = scratch[worker];
        a.share = share_of(g, own);
        fit_guess(
            g, a.share, plan_of(g, a.share, level_count, fallback, o), o, [](int) { return false; },
            [&](int polarity, int level, const fit_settings& settings) {
                const fit_level* fl = made_level(levels, level);
                level_fit result = fl != nullptr
                                       ? fit_on(*fl, g, polarity, level, settings, own, true)
                                       : level_fit{};
                if (fl != nullptr)
                    a.fits.push_back({polarity, level, result});
                return result;
            });
    };
    auto take = [&](std::size_t i) {
        const guess& g = guesses[i];
        fits_ahead* a = threads > 1 ? &ahead[i % window] : nullptr;
        const polarity_share share = a != nullptr ? a->share : share_of(g, scratch[0]);
        const fit_plan plan = plan_of(g, share, level_count, fallback, o);
        // The candidates this guess may be like, or whose curves its arc
        // may run along: near its centre and its arc's first point, or
        // all of them.
        std::vector<std::int32_t> nearby;
        if (g.level <= most_indexed_level) {
            box b = around(g.shape.cx, g.shape.cy, likeness_reach(g.shape));
            if (g.arc_count > 0) {
                b.x0 = std::min<double>(b.x0, g.arc[0]);
                b.y0 = std::min<double>(b.y0, g.arc[1]);
                b.x1 = std::max<double>(b.x1, g.arc[0]);
                b.y1 = std::max<double>(b.y1, g.arc[1]);
            }
            candidate_index.find(b, nearby);
        } else {
            nearby.resize(candidates.size());
            for (std::size_t n = 0; n < nearby.size(); ++n)
                nearby[n] = static_cast<std::int32_t>(n);
        }
        auto known = [&](int polarity) {
            return std::any_of(nearby.begin(), nearby.end(), [&](std::int32_t n) {
                const candidate& k = candidates[static_cast<std::size_t>(n)];
                // A fit of a blurred edge on a coarser level may span
                // two edges that level 0 tells apart: it does not keep
                // their guesses from being fitted there.
                if (k.polarity != polarity || k.refine)
                    return false;
                // In strong noise another guess's fit may fail at full
                // resolution and find a better fit on a coarser level,
                // so there only a like guess is passed over.
                return same_ellipse(candidate_shapes[static_cast<std::size_t>(n)], g.shape) ||
                       (!fallback && runs_along(g, candidate_conics[static_cast<std::size_t>(n)]));
            });
        };
        const std::vector<candidate> found = fit_guess(
            g, share, plan, o, known, [&](int polarity, int level, const fit_settings& settings) {
                if (a != nullptr)
                    for (const fits_ahead::tried& t : a->fits)
                        if (t.polarity == polarity && t.level == level)
                            return t.result;
                return fit_on(level_points(levels, level), g, polarity, level, settings, scratch[0],
                              a == nullptr);
            });
        for (const candidate& c : found) {
            const ellipse e = to_level0(c.fit.shape, c.level);
            candidates.push_back(c);
            candidate_shapes.push_back(e);
            candidate_conics.push_back(to_conic(e));
            candidate_index.add(candidate_box(e));
        }
    };
    if (threads > 1)
        common::ordered_pipeline(threads, guesses.size(), window, try_ahead, take);
    else
        for (std::size_t i = 0; i < guesses.size(); ++i)
            take(i);
    return candidates;
}

}  // namespace finder
