// The method of find_ellipses, stage by stage:
//   1. thresholds fitted to the image's noise;
//   2. sub-pixel edge points at full resolution, for the fits;
//   3. an image pyramid; at each level the tracked edges of the library's
//      detector, linked into chains and cut into arcs, each arc giving a
//      guess of an ellipse, and a quick check of its support there;
//   4. the guesses, most evidence first, fitted to the full-resolution
//      edge points of either polarity and kept when enough of their
//      perimeter is supported and they are not one already kept;
//   5. two fits of one outline's inner and outer edges merged into one.

#include "ellipse_pairs/find_ellipses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>

#include "edges/canny_core.h"
#include "ellipse_pairs/ellipse_pairs.h"
#include "finder/arcs.h"
#include "finder/ellipse_fit.h"
#include "finder/fit_support.h"
#include "finder/level_votes.h"
#include "finder/pyramid.h"
#include "finder/subpixel_edges.h"

namespace ellipse_pairs {

namespace {

using finder::ellipse;

// Noise multiples of the edge thresholds. The lower one admits edge points
// for the fits and the tracking; the upper one starts tracked edges. On
// pure noise of any strength about 4% of the gradient magnitudes pass the
// lower and 0.03% the upper.
constexpr double low_noise_multiple = 2.5;
constexpr double high_noise_multiple = 4.0;
// The least thresholds, grey levels per pixel, for images with hardly any
// noise (rendered or quantised), where the noise multiples are near 0.
constexpr double least_low = 1.5;
constexpr double least_high = 4.0;

// The pyramid stops when a side would fall below this many pixels.
constexpr std::int32_t smallest_level_side = 24;
// Arcs shorter than this, in pixels of their level, give no guess.
constexpr std::size_t shortest_arc = 8;
// Arcs at least twice this long (pixels of their level) are also guessed
// from in halves.
constexpr std::size_t halved_arc = 24;
// A chain turning by more than this over a few pixels has a corner there.
constexpr double corner_angle = 1.05;
// A guess whose perimeter has less edge support than this at its own level
// is not fitted.
constexpr double least_level_support = 0.3;
// A fit must score at least this much above its shrunk and grown controls
// (fit_support.h): edges of texture and clutter support ellipses of every
// size about as well, an ellipse's own edge only itself.
constexpr double least_contrast = 0.3;
// A short perimeter is easily supported by chance, so the contrast must
// also reach least_contrast_sum / sqrt(perimeter): 0.76 for a perimeter of 25
// pixels, 0.38 for 100. Textures of blobs a few pixels across, and the
// reliefs on coins, otherwise give fits of this size with contrasts up to
// 0.7.
constexpr double least_contrast_sum = 3.8;
// The largest smoothing (pixels) the options may ask for: the kernels'
// radius is three of it.
constexpr double largest_sigma = 50.0;
// Nothing thinner than this semi-minor axis (pixels) is an ellipse here.
constexpr double least_semi_minor = 2.0;
// The edge test (edge_like). Measured on generated scenes with exact truth
// (scripts/bench_find_ellipses.sh): of the fits that passed the score and
// contrast tests, 99.5% of those of real ellipses and 3% of the others
// pass it; the others were mostly circles inscribed in squares of
// checkerboards and fits chasing pure noise.
constexpr double least_clean_run = 0.3;  // fraction of the perimeter inside the image
constexpr double most_clean_rms = 0.3;   // pixels
// A close fit with a run shorter than this needs least_clean_score: wavy
// stripes give lobes of about 0.63 with runs of 0.47.
constexpr double least_clean_long_run = 0.5;
constexpr double least_clean_score = 0.65;
// A fit closer still passes with the least clean run whatever its score:
// an ellipse half hidden by another keeps a close run of its own.
constexpr double most_tight_rms = 0.2;
// The closest fits, most of their perimeter supported, pass with shorter
// runs: an ellipse painted across another, of a grey between it and the
// background, has its edge broken where it crosses the other's.
constexpr double most_closest_rms = 0.15;
constexpr double least_crossed_score = 0.75;
constexpr double least_crossed_run = 0.2;
constexpr double least_long_run = 0.6;
constexpr double least_strong_score = 0.7;
constexpr double least_strong_contrast = 0.65;
constexpr double least_strong_run = 0.35;
constexpr double noisy_edge_ratio = 0.5;  // image noise over the edge's gradient magnitude
constexpr double least_noisy_score = 0.56;
constexpr std::int32_t least_noisy_samples = 40;
// The centre votes run on pyramid levels no larger than this many pixels a
// side, with a search box of half the shorter side up to largest_vote_box
// and vote_steps members a pair: pairs grow with the box and the edges, so
// the votes stay on the coarse levels, where a level of a 4-megapixel image
// takes a few tens of milliseconds.
constexpr std::int32_t largest_voting_side = 192;
constexpr std::int32_t largest_vote_box = 96;
constexpr std::int32_t smallest_vote_box = 16;
// The pairs a level may vote with, about: where the edges are too dense for
// a box of smallest_vote_box (texture), the level does not vote.
constexpr std::int64_t vote_pair_budget = 3000;
constexpr std::int32_t vote_steps = 12;
constexpr float vote_max_ratio = 8.0f;
// Fits in strong noise (at least least_fallback_noise grey levels) may fall
// back on the edge points of pyramid levels up to most_fit_level (of a
// guess's own level or finer). In images of little noise the edges of
// texture pass the tests at a coarser level more easily than an ellipse
// that failed at full resolution.
constexpr int most_fit_level = 2;
constexpr double least_fallback_noise = 5.0;
// An ellipse this much longer than wide needs the support of one of its
// ends (fit_support.h): wavy stripes otherwise give slivers of score 0.65.
constexpr double elongated_ratio = 2.5;
constexpr double least_tip_support = 0.55;
// A thin small ellipse (semi-minor axis below thin_semi_minor, the major
// at least thin_ratio times longer) needs least_tip_support at both ends:
// its rounded ends are all that tells it from a piece of a stroke or a
// blade of grass, which end on one side or none. Of a drawn outline's two
// edges one suffices (the inner edge's sharp ends blur away).
constexpr double thin_semi_minor = 4.0;
constexpr double thin_ratio = 1.5;
// The longer an ellipse against its width, the more a band or a stroke
// looks like a piece of it: beyond long_ratio it needs least_long_score of
// its perimeter supported. (The generated scenes go to a ratio of 4.)
constexpr double long_ratio = 4.5;
constexpr double least_long_score = 0.8;
// A small ellipse (semi-minor axis below small_semi_minor pixels) is a
// close fit or none: too few pixels for a lumpy outline to show, so support
// straying further than small_rms plus small_rms_per_noise times the noise
// over the edge's strength is texture that happens to curve (grass, gravel,
// wood grain, the reflections on a spoon). Measured: 0.2% of the small
// ellipses of generated scenes fail it, and a quarter of the small rows of
// photographs without such objects.
constexpr double small_semi_minor = 8.0;
constexpr double small_rms = 0.25;
constexpr double small_rms_per_noise = 0.5;
// At most this clutter (fit_support.h) around an ellipse: of the
// ellipses of generated scenes, noise of up to 20 grey levels included,
// none had more than 0.63, while nine in ten of the rows fitted to grass,
// gravel, wood and the like had more.
constexpr double most_clutter = 0.75;
// A row whose perimeter runs for at least most_shared_perimeter within
// shared_distance pixels (of the coarser level of the two fits) of a
// stronger row's is a second fit of that one's edge (fits on different
// pyramid levels do not compete for their edge points): dropped.
constexpr double most_shared_perimeter = 0.5;
constexpr double shared_distance = 1.5;
// At least this fraction of an ellipse's perimeter lies inside the image:
// an arc near the border says little of the rest.
constexpr double least_inside = 0.6;
// The pixels of RMS distance at which a candidate's ranking falls by e.
constexpr double ranking_rms = 0.5;
// Edge points of a polarity must make up at least this share of those near
// a guess for that polarity to be fitted (level 0's points; a guess from a
// coarse level where noise hides them at level 0 still gets both).
constexpr double least_polarity_share = 0.15;
// Both polarities together are fitted where neither alone gives a fit of
// at least this score (one polarity fits such an ellipse along part of its
// perimeter only).
constexpr double least_one_sided_score = 0.7;
// An ellipse lying wholly inside a kept one, with edges weaker than this
// share of the outer one's and less than least_inner_score of its
// perimeter supported, is the relief or texture of that object (the device
// struck on a coin, a speck in a cell), not an ellipse of its own. An
// ellipse painted inside another has a whole edge of its own, however
// faint.
constexpr double most_relief_strength = 0.5;
constexpr double least_inner_score = 0.85;
// At most this many guesses are fitted, most evidence first.
constexpr std::size_t most_fits = 4000;

// Points of a guess's arc kept to tell whether a fit made already runs
// along it.
constexpr std::size_t arc_samples = 12;

struct guess {
    ellipse shape;    // level-0 pixels
    double evidence;  // edge pixels behind it, in level-0 pixels
    int level;
    std::array<float, 2 * arc_samples> arc{};  // x, y pairs along its arc, level-0 pixels
    std::size_t arc_count = 0;
};

struct kept {
    finder::fitted_ellipse fit;
    int level;        // the level of the guess
    double strength;  // of its edge points, grey levels per level-0 pixel
    int fit_level;    // the level of the edge points fitted
};

// The standard deviation of one component of the library detector's
// gradient for noise of unit standard deviation: the smoothing along the
// columns, then the differences of smoothed values k columns apart.
double library_gradient_gain(double sigma) {
    const kernel k = make_kernel(sigma, nullptr);
    double smooth = k.G[0] * k.G[0], slope = 0;
    for (std::int32_t i = 1; i < k.length; ++i) {
        smooth += 2.0 * k.G[i] * k.G[i];
        slope += 2.0 * k.dG[i] * k.dG[i];
    }
    return std::sqrt(smooth * slope);
}

std::uint8_t strength_threshold(double magnitude) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(7.0 * magnitude), 1L, 255L));
}

// The fraction of the perimeter (at level scale) with a tracked edge pixel
// in the 3 x 3 block around it.
double level_support(const ellipse& e, std::span<const std::uint8_t> edges, std::int32_t rows,
                     std::int32_t cols) {
    std::size_t samples = 0, hits = 0;
    finder::for_each_perimeter_sample(e, 1.0, [&](double x, double y, double, double) {
        const long cx = std::lround(x), cy = std::lround(y);
        if (cx < 0 || cy < 0 || cx >= cols || cy >= rows)
            return;
        ++samples;
        for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx) {
                const long px = cx + dx, py = cy + dy;
                if (px >= 0 && py >= 0 && px < cols && py < rows &&
                    edges[static_cast<std::size_t>(py) * static_cast<std::size_t>(cols) +
                          static_cast<std::size_t>(px)] != 0) {
                    ++hits;
                    return;
                }
            }
    });
    return samples == 0 ? 0.0 : static_cast<double>(hits) / static_cast<double>(samples);
}

std::optional<ellipse> fit_pixels(std::span<const finder::pixel_point> pixels) {
    std::vector<finder::weighted_point> points;
    points.reserve(pixels.size());
    for (const finder::pixel_point& p : pixels)
        points.push_back({static_cast<double>(p.x), static_cast<double>(p.y), 1.0});
    const auto k = finder::fit_ellipse_conic(points);
    if (!k)
        return std::nullopt;
    return finder::to_ellipse(*k);
}

ellipse to_level0(const ellipse& e, int level) {
    const double s = static_cast<double>(1 << level);
    return {finder::to_level0(e.cx, level), finder::to_level0(e.cy, level), e.a * s, e.b * s,
            e.theta};
}

// The guesses of the chains of one level's tracked edges.
void guess_from_chains(std::span<const std::uint8_t> tracked, std::int32_t rows, std::int32_t cols,
                       int level, std::vector<guess>& out) {
    const auto chains = finder::link_chains(tracked, rows, cols);
    const double scale = static_cast<double>(1 << level);
    const double limit = 4.0 * std::max(rows, cols);
    auto consider = [&](std::span<const finder::pixel_point> pixels) {
        const auto e = fit_pixels(pixels);
        if (!e || e->b < 1.0 || e->a > limit || e->a / e->b > 20.0)
            return;
        if (level_support(*e, tracked, rows, cols) < least_level_support)
            return;
        guess g{to_level0(*e, level), static_cast<double>(pixels.size()) * scale, level};
        g.arc_count = std::min(arc_samples, pixels.size());
        for (std::size_t i = 0; i < g.arc_count; ++i) {
            const std::size_t at =
                g.arc_count > 1 ? i * (pixels.size() - 1) / (g.arc_count - 1) : 0;
            g.arc[2 * i] = static_cast<float>(finder::to_level0(pixels[at].x, level));
            g.arc[2 * i + 1] = static_cast<float>(finder::to_level0(pixels[at].y, level));
        }
        out.push_back(g);
    };
    for (const auto& chain : chains) {
        const auto arcs = finder::split_arcs(chain, shortest_arc, corner_angle);
        for (const finder::index_range& r : arcs) {
            consider(std::span(chain).subspan(r.begin, r.end - r.begin));
            // Where two overlapping ellipses meet at a shallow angle the arc
            // runs on from one into the other: its halves are guesses too.
            const std::size_t length = r.end - r.begin;
            if (length >= 2 * halved_arc) {
                consider(std::span(chain).subspan(r.begin, length / 2));
                consider(std::span(chain).subspan(r.begin + length / 2, length - length / 2));
            }
        }
        // A closed curve cut at the tips of its major axis: its arcs together.
        if (arcs.size() >= 2)
            consider(
                std::span(chain).subspan(arcs.front().begin, arcs.back().end - arcs.front().begin));
    }
}

// The guesses of a pyramid level above the first: the library's edge
// detector with thresholds fitted to the level's noise, then its chains.
// On a level small enough, also the edge-pair centre votes of its tracked
// edges (into votes).
void guess_from_level(const image& level_image, int level, double noise, std::vector<guess>& out,
                      std::vector<finder::level_votes>& votes) {
    const double gain = library_gradient_gain(1.0);
    edge_options eo;
    eo.sigma = 1.0;
    eo.low = strength_threshold(std::max(least_low, low_noise_multiple * gain * noise));
    eo.high = std::max<std::int32_t>(
        eo.low, strength_threshold(std::max(least_high, high_noise_multiple * gain * noise)));
    const edge_images edges = detect_edges(level_image.view(), eo);
    guess_from_chains(edges.edges.pixels, edges.edges.rows, edges.edges.cols, level, out);
    if (std::max(level_image.rows, level_image.cols) <= largest_voting_side) {
        const std::int32_t wanted =
            std::min({level_image.rows / 2, level_image.cols / 2, largest_vote_box});
        const std::int32_t box =
            finder::affordable_box(edges.edges.pixels, level_image.rows, level_image.cols, wanted,
                                   smallest_vote_box, vote_pair_budget);
        if (box >= smallest_vote_box)
            votes.push_back(finder::vote_level_centers(edges.orientation.pixels, edges.edges.pixels,
                                                       level_image.rows, level_image.cols, level,
                                                       box, vote_steps, vote_max_ratio));
    }
}

// The centre votes of an ellipse: the count at its centre, within a cell,
// at the finest voting level whose search box spans it (or the coarsest).
std::int32_t center_votes_of(const ellipse& e, std::span<const finder::level_votes> votes) {
    const finder::level_votes* chosen = nullptr;
    for (const finder::level_votes& v : votes) {
        const double across = 2.0 * e.a / static_cast<double>(1 << v.level);
        if (across <= v.box && (chosen == nullptr || v.level < chosen->level))
            chosen = &v;
    }
    if (chosen == nullptr)
        for (const finder::level_votes& v : votes)
            if (chosen == nullptr || v.level > chosen->level)
                chosen = &v;
    if (chosen == nullptr)
        return 0;
    return chosen->votes_near(finder::from_level0(e.cx, chosen->level),
                              finder::from_level0(e.cy, chosen->level), 1);
}

// A fit that passed the tests on its own, before the candidates compete
// for their edge points.
struct candidate {
    finder::fitted_ellipse fit;  // shape in the pixels of its level
    int polarity;
    int level;        // the level of the edge points fitted
    int guess_level;  // the level of the guess
    finder::fit_settings settings;
};

// The edge points a fit uses: level 0's, or those of a pyramid level for
// fits in strong noise; used marks the points of kept ellipses.
struct fit_level {
    const finder::edge_map* map;
    std::vector<std::uint8_t> used;
    int level;
    double noise;                           // of the level's image
    std::shared_ptr<finder::edge_map> own;  // the map, when this level made it
};

// Whether the support looks like an ellipse's own edge rather than a
// polygon or clutter it touches here and there: a long unbroken run of
// support close to the curve, or a run over most of the perimeter. Where
// the noise is as strong as the edge, runs break up and the points scatter
// over the whole band, and a higher score on a long enough perimeter stands
// in for both.
bool edge_like(const finder::fitted_ellipse& f, double noise) {
    if (f.longest_run >= least_clean_run && f.rms <= most_clean_rms &&
        (f.longest_run >= least_clean_long_run || f.score >= least_clean_score))
        return true;
    if (f.longest_run >= least_long_run)
        return true;
    if (f.rms <= most_tight_rms && f.longest_run >= least_clean_run)
        return true;
    if (f.rms <= most_closest_rms && f.score >= least_crossed_score &&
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

// The order in which candidates claim their edge points: the score, for a
// close fit along a long run of a strong edge. A fit across two
// overlapping ellipses may score higher than either, but strays from both
// (0.2 to 0.3 pixel against 0.1) and breaks up where it jumps from one to
// the other; the rim of a coin is a stronger edge than the relief inside.
// A fit on a coarser level measures its distances in its own pixels and
// its gradients per pixel of its own: both are carried to full resolution.
double ranking(const finder::fitted_ellipse& f, int level) {
    const double scale = static_cast<double>(1 << level);
    const double closeness = f.rms * scale / ranking_rms;
    return f.score * std::exp(-closeness * closeness) * (0.5 + 0.5 * f.longest_run) *
           std::sqrt(f.strength / scale);
}

// The tests a fit must pass to be kept (apart from its size).
bool acceptable(const finder::fitted_ellipse& f, double noise, double min_score) {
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

double angle_gap(double t1, double t2) {
    const double d = std::fabs(finder::fold_angle(t1 - t2));
    return d;
}

// Whether two fits describe one ellipse of the image.
bool same_ellipse(const ellipse& p, const ellipse& q) {
    const double centre = std::hypot(p.cx - q.cx, p.cy - q.cy);
    const double b = std::min(p.b, q.b);
    if (centre > std::max(2.0, 0.2 * b))
        return false;
    if (std::fabs(p.a - q.a) > 0.2 * std::max(p.a, q.a) + 1.0 ||
        std::fabs(p.b - q.b) > 0.2 * std::max(p.b, q.b) + 1.0)
        return false;
    const bool round = p.a < 1.15 * p.b || q.a < 1.15 * q.b;
    return round || angle_gap(p.theta, q.theta) < 0.35;
}

// Whether a guess's arc lies along an ellipse all the way (within the
// spread of its level's pixels): another arc of an ellipse fitted already,
// whose fit would find that ellipse again.
bool runs_along(const guess& g, const ellipse& e) {
    if (g.arc_count == 0)
        return false;
    const finder::conic k = finder::to_conic(e);
    const double tolerance = 1.0 + 0.75 * static_cast<double>(1 << g.level);
    for (std::size_t i = 0; i < g.arc_count; ++i)
        if (!(std::fabs(finder::sampson_distance(k, g.arc[2 * i], g.arc[2 * i + 1])) <= tolerance))
            return false;
    return true;
}

// Whether two fits of opposite polarity are the inner and outer edges of
// one drawn outline: concentric, alike in tilt, the outer one larger by
// about the same amount along both axes, and the line's half width w small
// beside the ellipse (an annulus as wide as an eighth of its size is two
// ellipses, not one).
// The strengths of an outline's two edges differ by at most this factor.
constexpr double most_outline_strength_ratio = 2.5;

bool outline_edges(const kept& x, const kept& y) {
    if (x.fit.polarity * y.fit.polarity >= 0)
        return false;
    const ellipse& in = x.fit.shape.a < y.fit.shape.a ? x.fit.shape : y.fit.shape;
    const ellipse& out = x.fit.shape.a < y.fit.shape.a ? y.fit.shape : x.fit.shape;
    if (std::hypot(in.cx - out.cx, in.cy - out.cy) > std::max(1.5, 0.1 * in.b))
        return false;
    const bool round = in.a < 1.15 * in.b || out.a < 1.15 * out.b;
    if (!round && angle_gap(in.theta, out.theta) > 0.3)
        return false;
    const double da = out.a - in.a, db = out.b - in.b;
    if (!(da > 0.0 && db > 0.0) || std::fabs(da - db) > 0.35 * std::max(da, db) + 0.5)
        return false;
    // One pen draws both edges over one background: they are alike in
    // strength. The rim of a coin and a ring struck inside it are not.
    const double weak = std::min(x.fit.strength, y.fit.strength),
                 strong = std::max(x.fit.strength, y.fit.strength);
    if (weak < strong / most_outline_strength_ratio)
        return false;
    // A pen a pixel wide, blurred, puts the edges about 0.7 pixel either
    // side of the line; a pen eight pixels wide about 4. Two concentric
    // ellipses a few pixels apart are two ellipses.
    return (da + db) / 4.0 <= 0.12 * out.b + 1.0;
}

// Whether e lies wholly inside outer: its perimeter samples all do.
bool lies_inside(const ellipse& e, const ellipse& outer) {
    const double ct = std::cos(outer.theta), st = std::sin(outer.theta);
    bool inside = true;
    finder::for_each_perimeter_sample(e, 2.0, [&](double x, double y, double, double) {
        const double u = (ct * (x - outer.cx) + st * (y - outer.cy)) / outer.a;
        const double v = (-st * (x - outer.cx) + ct * (y - outer.cy)) / outer.b;
        inside = inside && u * u + v * v < 1.0;
    });
    return inside;
}

// Whether k is thin and small and open at an end (thin_semi_minor).
bool open_ended(const kept& k) {
    const finder::fitted_ellipse& f = k.fit;
    return f.shape.b < thin_semi_minor && f.shape.a >= thin_ratio * f.shape.b &&
           f.weaker_tip_support < least_tip_support;
}

// The fraction of e's perimeter within `distance` pixels of other's curve
// (distances to first order: the conic's value over its gradient).
double shared_perimeter(const ellipse& e, const ellipse& other, double distance) {
    const finder::conic k = finder::to_conic(other);
    std::int32_t near = 0, all = 0;
    finder::for_each_perimeter_sample(e, 1.0, [&](double x, double y, double, double) {
        const double f = k.A * x * x + k.B * x * y + k.C * y * y + k.D * x + k.E * y + k.F;
        const double gx = 2.0 * k.A * x + k.B * y + k.D, gy = k.B * x + 2.0 * k.C * y + k.E;
        near += f * f <= distance * distance * (gx * gx + gy * gy) ? 1 : 0;
        ++all;
    });
    return all > 0 ? static_cast<double>(near) / all : 0.0;
}

// Whether r is relief inside one of the others (most_relief_strength).
bool relief_of_another(const kept& r, const std::vector<kept>& all) {
    if (r.fit.score >= least_inner_score)
        return false;
    return std::any_of(all.begin(), all.end(), [&](const kept& outer) {
        return &outer != &r && r.strength < most_relief_strength * outer.strength &&
               lies_inside(r.fit.shape, outer.fit.shape);
    });
}

// The mid-line of an outline's two edges: their mean, the centre weighted
// by support.
ellipse mid_line(const kept& x, const kept& y) {
    const double wx = x.fit.support, wy = y.fit.support, w = wx + wy;
    ellipse e;
    e.cx = (wx * x.fit.shape.cx + wy * y.fit.shape.cx) / w;
    e.cy = (wx * x.fit.shape.cy + wy * y.fit.shape.cy) / w;
    e.a = 0.5 * (x.fit.shape.a + y.fit.shape.a);
    e.b = 0.5 * (x.fit.shape.b + y.fit.shape.b);
    const double d = finder::fold_angle(y.fit.shape.theta - x.fit.shape.theta);
    e.theta = finder::fold_angle(x.fit.shape.theta + d * wy / w);
    return e;
}

// A kept ellipse; an outline drawn with a line has a second fit, its other
// edge.
struct found_entry {
    kept first;
    std::optional<kept> second;

    ellipse shape() const { return second ? mid_line(first, *second) : first.fit.shape; }
};

void check_options(const find_options& o) {
    auto bad = [](const std::string& what) {
        throw std::invalid_argument(what);
    };
    if (!(o.sigma >= 0.0 && o.sigma <= largest_sigma))
        bad("the edge detector's sigma must be a number from 0 to 50");
    if (!(o.low >= 0.0) || !(o.high >= 0.0) || !std::isfinite(o.low) || !std::isfinite(o.high))
        bad("edge thresholds must be numbers not below 0 (0 fits them to the image)");
    if (o.low > 0.0 && o.high > 0.0 && o.low > o.high)
        bad("the lower edge threshold lies above the upper one");
    if (!(o.min_size >= 0.0) || !(o.max_size >= 0.0) || !std::isfinite(o.min_size) ||
        !std::isfinite(o.max_size))
        bad("ellipse sizes must be numbers not below 0");
    if (o.max_size > 0.0 && o.max_size < o.min_size)
        bad("the largest ellipse size lies below the smallest");
    if (!(o.min_score >= 0.0 && o.min_score <= 1.0))
        bad("the score threshold must lie in 0 to 1");
    if (!(o.max_axis_ratio >= 1.0))
        bad("the largest axis ratio must be at least 1");
    if (o.max_results < 0)
        bad("the number of results must not be negative");
}

}  // namespace

std::vector<found_ellipse> find_ellipses(image_view img, const find_options& o, std::FILE* log) {
    check_options(o);
    if (img.rows <= 0 || img.cols <= 0 || img.pixels == nullptr)
        return {};

    const double noise = finder::noise_sigma(img);
    const double gain = finder::gradient_noise_gain(o.sigma);
    const double low = o.low > 0.0 ? o.low : std::max(least_low, low_noise_multiple * gain * noise);
    const double high =
        o.high > 0.0 ? o.high : std::max({low, least_high, high_noise_multiple * gain * noise});
    const finder::subpixel_edges full = finder::detect_subpixel_edges(img, o.sigma, low, high);
    const finder::edge_map& edges = full.map;
    if (log != nullptr)
        std::fprintf(log,
                     "find_ellipses: noise %.2f grey levels, %zu edge points at threshold %.2f\n",
                     noise, edges.points().size(), low);

    // Level 0's chains come from its own tracked edges; the levels above
    // from the library's detector on the pyramid. Averaging 2 x 2 pixels
    // halves the standard deviation of independent noise.
    const std::vector<image> levels = finder::build_pyramid(img, smallest_level_side, 16);
    std::vector<guess> guesses;
    std::vector<finder::level_votes> votes;
    guess_from_chains(full.tracked, img.rows, img.cols, 0, guesses);
    for (std::size_t k = 1; k < levels.size(); ++k)
        guess_from_level(levels[k], static_cast<int>(k), noise / static_cast<double>(1 << k),
                         guesses, votes);
    std::stable_sort(guesses.begin(), guesses.end(),
                     [](const guess& x, const guess& y) { return x.evidence > y.evidence; });
    if (guesses.size() > most_fits)
        guesses.resize(most_fits);
    if (log != nullptr)
        std::fprintf(log, "find_ellipses: %zu levels, %zu guesses\n", levels.size(),
                     guesses.size());

    const double max_a = o.max_size > 0.0 ? o.max_size / 2.0 : HUGE_VAL;
    // Where the noise is as strong as an ellipse's edge at full resolution,
    // its fit there fails; the edge points of the next levels (half and a
    // quarter of the noise) take over for guesses seen there.
    std::deque<fit_level> fit_levels;
    fit_levels.push_back(
        {&edges, std::vector<std::uint8_t>(edges.points().size(), 0), 0, noise, {}});
    auto level_map = [&](int level) -> fit_level& {
        for (fit_level& f : fit_levels)
            if (f.level == level)
                return f;
        const image& li = levels[static_cast<std::size_t>(level)];
        const double ln = noise / static_cast<double>(1 << level);
        const double l_low = std::max(least_low, low_noise_multiple * gain * ln);
        fit_level f;
        f.own = std::make_shared<finder::edge_map>(
            finder::detect_subpixel_edges(li.view(), o.sigma, l_low, l_low).map);
        f.map = f.own.get();
        f.used.assign(f.map->points().size(), 0);
        f.level = level;
        f.noise = ln;
        fit_levels.push_back(std::move(f));
        return fit_levels.back();
    };
    const double base_sigma = o.sigma;
    auto settings_for = [&](const guess& g, int level) {
        finder::fit_settings settings;
        settings.start_tolerance = 1.5 * static_cast<double>(1 << (g.level - level)) + 1.5;
        settings.edge_sigma = base_sigma;
        settings.least_score = o.min_score;
        return settings;
    };

    // First every guess is fitted, with each polarity, on its own: the
    // candidates. Guesses like a candidate of the same polarity, or like
    // one fitted already in vain, are not fitted again (the same arc seen at
    // two levels, two arcs of one curve).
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
        const finder::polarity_share share = finder::polarity_near(
            edges, g.shape, settings_for(g, 0), settings_for(g, 0).start_tolerance);
        for (int polarity : {1, -1, 0}) {
            if (polarity == 0 && any && one_sided >= least_one_sided_score)
                break;
            if ((polarity == 1 && share.outward < least_polarity_share) ||
                (polarity == -1 && share.inward < least_polarity_share) ||
                (polarity == 0 && std::min(share.outward, share.inward) < least_polarity_share))
                continue;
            const bool known =
                std::any_of(candidates.begin(), candidates.end(), [&](const candidate& k) {
                    if (k.polarity != polarity)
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
            const int last_level = fallback ? std::min(g.level, most_fit_level) : 0;
            for (int level = 0; level <= last_level && level < static_cast<int>(levels.size());
                 ++level) {
                fit_level& fl = level == 0 ? fit_levels.front() : level_map(level);
                const double scale = static_cast<double>(1 << level);
                ellipse start = g.shape;
                start.cx = finder::from_level0(start.cx, level);
                start.cy = finder::from_level0(start.cy, level);
                start.a /= scale;
                start.b /= scale;
                const finder::fit_settings settings = settings_for(g, level);
                const auto fit = finder::fit_to_edges(*fl.map, start, polarity, settings, {});
                if (!fit || !acceptable(*fit, fl.noise, o.min_score))
                    continue;
                const ellipse e = to_level0(fit->shape, level);
                if (2.0 * e.a < o.min_size || e.a > max_a || e.a > o.max_axis_ratio * e.b)
                    break;
                candidates.push_back({*fit, polarity, level, g.level, settings});
                if (polarity != 0)
                    one_sided = std::max(one_sided, fit->score);
                any = true;
                break;
            }
        }
        if (!any)
            failed.push_back(g.shape);
    }

    // Then the candidates, best first (ranking), each measured again without
    // the edge points of those kept before it: of two fits that share their
    // edges (a fit across two overlapping ellipses and the ellipses
    // themselves, a sliver hugging a drawn line and the drawing) the better
    // keeps them. One of an outline's two edges joins the other; a second
    // fit of a kept ellipse is dropped.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const candidate& x, const candidate& y) {
                         return ranking(x.fit, x.level) > ranking(y.fit, y.level);
                     });
    std::vector<found_entry> found;
    for (const candidate& k : candidates) {
        fit_level& fl = k.level == 0 ? fit_levels.front() : level_map(k.level);
        finder::fitted_ellipse again =
            finder::measure_support(*fl.map, k.fit.shape, k.settings, k.polarity, fl.used);
        again.contrast = k.fit.contrast - (k.fit.score - again.score);
        again.clutter = k.fit.clutter;
        if (!acceptable(again, fl.noise, o.min_score))
            continue;
        finder::mark_support(*fl.map, k.fit.shape, k.settings, k.polarity, fl.used);
        again.shape = to_level0(k.fit.shape, k.level);
        const kept entry{again, k.guess_level, again.strength / static_cast<double>(1 << k.level),
                         k.level};
        found_entry* outline = nullptr;
        found_entry* same = nullptr;
        for (found_entry& f : found) {
            if (!f.second && outline_edges(f.first, entry))
                outline = &f;
            else if (same_ellipse(f.shape(), again.shape))
                same = &f;
        }
        if (outline != nullptr)
            outline->second = entry;
        else if (same == nullptr)
            found.push_back({entry, std::nullopt});
    }

    std::vector<kept> results;
    for (const found_entry& f : found) {
        if (open_ended(f.first) && (!f.second || open_ended(*f.second)))
            continue;
        kept k = f.first;
        if (f.second) {
            k.fit.shape = f.shape();
            k.fit.support = f.first.fit.support + f.second->fit.support;
            k.fit.score = 0.5 * (f.first.fit.score + f.second->fit.score);
            k.fit.polarity = 0.0;
        }
        results.push_back(k);
    }
    std::vector<bool> relief(results.size());
    for (std::size_t i = 0; i < results.size(); ++i)
        relief[i] = relief_of_another(results[i], results);
    for (std::size_t i = results.size(); i-- > 0;)
        if (relief[i])
            results.erase(results.begin() + static_cast<std::ptrdiff_t>(i));
    std::stable_sort(results.begin(), results.end(), [](const kept& x, const kept& y) {
        return x.fit.score * finder::perimeter(x.fit.shape) >
               y.fit.score * finder::perimeter(y.fit.shape);
    });
    {
        std::vector<kept> rows;
        for (const kept& r : results)
            if (std::none_of(rows.begin(), rows.end(), [&](const kept& stronger) {
                    const double scale =
                        static_cast<double>(1 << std::max(r.fit_level, stronger.fit_level));
                    return shared_perimeter(r.fit.shape, stronger.fit.shape,
                                            shared_distance * scale) >= most_shared_perimeter;
                }))
                rows.push_back(r);
        results.swap(rows);
    }
    std::vector<found_ellipse> out;
    for (const kept& k : results) {
        const ellipse& e = k.fit.shape;
        found_ellipse f;
        f.cx = e.cx;
        f.cy = e.cy;
        f.a = e.a;
        f.b = e.b;
        f.angle_deg = finder::fold_angle(e.theta) * 180.0 / std::numbers::pi;
        if (f.angle_deg <= -90.0)
            f.angle_deg += 180.0;
        f.area = finder::area(e);
        f.score = k.fit.score;
        f.edge_votes = k.fit.support;
        f.center_votes = center_votes_of(e, votes);
        out.push_back(f);
        if (o.max_results > 0 && static_cast<std::int32_t>(out.size()) >= o.max_results)
            break;
    }
    if (log != nullptr)
        std::fprintf(log, "find_ellipses: %zu ellipses\n", out.size());
    return out;
}

}  // namespace ellipse_pairs
