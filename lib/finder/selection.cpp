#include "finder/selection.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "finder/box_index.h"
#include "finder/candidates.h"
#include "finder/likeness.h"
#include "finder/verification.h"

namespace finder {

namespace {

// The order in which candidates claim their edge points: the score, for a
// close fit along a long run of a strong edge. A fit across two
// overlapping ellipses may score higher than either, but strays from both
// (0.2 to 0.3 pixel against 0.1) and breaks up where it jumps from one to
// the other; the rim of a coin is a stronger edge than the relief inside.
// A fit on a coarser level measures its distances in its own pixels and
// its gradients per pixel of its own: both are carried to full resolution.
double ranking(const fitted_ellipse& f, int level) {
    const double scale = static_cast<double>(1 << level);
    const double closeness = f.rms * scale / ranking_rms;
    return f.score * std::exp(-closeness * closeness) * (0.5 + 0.5 * f.longest_run) *
           std::sqrt(f.strength / scale);
}

// Whether two fits of opposite polarity are the inner and outer edges of
// one drawn outline: concentric, alike in tilt, the outer one larger by
// about the same amount along both axes, and the line's half width w small
// beside the ellipse (an annulus as wide as an eighth of its size is two
// ellipses, not one).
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

// The mid-line of an outline's two edges: their mean, the centre weighted
// by support.
ellipse mid_line(const kept& x, const kept& y) {
    const double wx = x.fit.support, wy = y.fit.support, w = wx + wy;
    ellipse e;
    e.cx = (wx * x.fit.shape.cx + wy * y.fit.shape.cx) / w;
    e.cy = (wx * x.fit.shape.cy + wy * y.fit.shape.cy) / w;
    e.a = 0.5 * (x.fit.shape.a + y.fit.shape.a);
    e.b = 0.5 * (x.fit.shape.b + y.fit.shape.b);
    const double d = fold_angle(y.fit.shape.theta - x.fit.shape.theta);
    e.theta = fold_angle(x.fit.shape.theta + d * wy / w);
    return e;
}

// A kept ellipse; an outline drawn with a line has a second fit, its other
// edge.
struct found_entry {
    kept first;
    std::optional<kept> second;

    ellipse shape() const { return second ? mid_line(first, *second) : first.fit.shape; }
};

// The competition for edge points, best first (ranking); one of an
// outline's two edges joins the other, a second fit of a kept ellipse is
// dropped.
std::vector<found_entry> compete(std::vector<candidate> candidates, fit_levels& levels,
                                 double min_score) {
    // A fit of a blurred edge on level 0 breaks up into short runs that
    // stray by the blur: it is ranked by its fit where that edge is sharp,
    // in that level's pixels, as a fit verified there is (a coin enlarged
    // by interpolation against the sharper relief struck inside it), when
    // it is still least_sharp_ranking_semi_minor pixels there.
    std::vector<double> rank(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const candidate& c = candidates[i];
        std::optional<sharp_fit> sharp;
        if (!c.refine && c.level == 0)
            sharp = fit_where_sharp(levels, c.fit, c.polarity, c.edge_width, levels.sigma);
        if (sharp && sharp->fit.shape.b < least_sharp_ranking_semi_minor)
            sharp.reset();
        rank[i] = sharp ? ranking(sharp->fit, 0) : ranking(c.fit, c.refine ? 0 : c.level);
    }
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        // Fits of blurred edges come after the others: their coarser level
        // may see two edges close together as one, and they must not
        // displace the fits of either.
        if (candidates[x].refine != candidates[y].refine)
            return candidates[y].refine;
        return rank[x] > rank[y];
    });
    std::vector<found_entry> found;
    // Each entry by its first fit's centre, with a reach that covers both
    // tests below: an outline's two centres lie within 1.5 + b / 10 of each
    // other, its mid-line's b within about 1.5 b + 4 of the first's.
    box_index index(levels.pyramid[0].rows, levels.pyramid[0].cols);
    std::vector<std::int32_t> near;
    for (const std::size_t at : order) {
        const candidate& k = candidates[at];
        fit_level& fl = level_points(levels, k.level);
        fitted_ellipse again =
            measure_support(*fl.map, k.fit.shape, k.settings, k.polarity, fl.used);
        again.contrast = k.fit.contrast - (k.fit.score - again.score);
        again.clutter = k.fit.clutter;
        if (!acceptable(again, fl.noise, min_score))
            continue;
        mark_support(*fl.map, k.fit.shape, k.settings, k.polarity, fl.used);
        again.shape = to_level0(k.fit.shape, k.level);
        // A blurred edge's strength is taken where it is sharp, so that it
        // compares with the sharp edges of level 0.
        const double strength =
            k.refine ? again.strength : again.strength / static_cast<double>(1 << k.level);
        const kept entry{again, k.guess_level, strength, k.level, k.refine, false, k.fit.score};
        found_entry* outline = nullptr;
        found_entry* same = nullptr;
        index.find(around(again.shape.cx, again.shape.cy, 0.0), near);
        for (const std::int32_t i : near) {
            found_entry& f = found[static_cast<std::size_t>(i)];
            if (!f.second && outline_edges(f.first, entry))
                outline = &f;
            else if (same_ellipse(f.shape(), again.shape))
                same = &f;
        }
        if (outline != nullptr) {
            outline->second = entry;
        } else if (same == nullptr) {
            found.push_back({entry, std::nullopt});
            index.add(around(again.shape.cx, again.shape.cy, 5.0 + 0.5 * again.shape.b));
        }
    }
    return found;
}

// Whether k is thin and small and open at an end (thin_semi_minor).
bool open_ended(const kept& k) {
    const fitted_ellipse& f = k.fit;
    return f.shape.b < thin_semi_minor && f.shape.a >= thin_ratio * f.shape.b &&
           f.weaker_tip_support < least_tip_support;
}

// Each entry as one ellipse: an outline's two edges as their mid-line, its
// support the sum and its score the mean of theirs; thin fits open at an
// end dropped.
std::vector<kept> merge_outlines(const std::vector<found_entry>& found) {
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
            k.outline = true;
        }
        results.push_back(k);
    }
    return results;
}

// Whether e lies wholly inside outer: its perimeter samples all do.
bool lies_inside(const ellipse& e, const ellipse& outer) {
    const double ct = std::cos(outer.theta), st = std::sin(outer.theta);
    bool inside = true;
    for_each_perimeter_sample(e, 2.0, [&](double x, double y, double, double) {
        const double u = (ct * (x - outer.cx) + st * (y - outer.cy)) / outer.a;
        const double v = (-st * (x - outer.cx) + ct * (y - outer.cy)) / outer.b;
        inside = inside && u * u + v * v < 1.0;
    });
    return inside;
}

// An index of the results by their bounding boxes: an ellipse lies inside
// another only where their boxes meet.
box_index index_of_bounds(const std::vector<kept>& results, const fit_levels& levels) {
    box_index index(levels.pyramid[0].rows, levels.pyramid[0].cols);
    for (const kept& k : results)
        index.add(bounds(k.fit.shape, 1.0));
    return index;
}

// Whether r is relief inside one of the others (most_relief_strength),
// those whose boxes meet r's (near).
bool relief_of_another(const kept& r, const std::vector<kept>& all,
                       const std::vector<std::int32_t>& near) {
    if (r.fit.score >= least_inner_score)
        return false;
    return std::any_of(near.begin(), near.end(), [&](std::int32_t i) {
        const kept& outer = all[static_cast<std::size_t>(i)];
        return &outer != &r && r.strength < most_relief_strength * outer.strength &&
               lies_inside(r.fit.shape, outer.fit.shape);
    });
}

// The results less those that are relief of another (each judged against
// all of them).
void drop_relief(std::vector<kept>& results, const fit_levels& levels) {
    const box_index index = index_of_bounds(results, levels);
    std::vector<std::int32_t> near;
    std::vector<bool> relief(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        index.find(bounds(results[i].fit.shape, 1.0), near);
        relief[i] = relief_of_another(results[i], results, near);
    }
    for (std::size_t i = results.size(); i-- > 0;)
        if (relief[i])
            results.erase(results.begin() + static_cast<std::ptrdiff_t>(i));
}

// The results less the blurred rings round sharp ones: a fit of a blurred
// edge about the same centre as a fit of a sharp edge that it encloses is
// that object's halo or shadow (phase images, out-of-focus rims), not an
// ellipse of its own.
void drop_halos(std::vector<kept>& results, const fit_levels& levels) {
    const box_index index = index_of_bounds(results, levels);
    std::vector<std::int32_t> near;
    std::vector<bool> halo(results.size(), false);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const kept& outer = results[i];
        if (!outer.refine)
            continue;
        index.find(bounds(outer.fit.shape, 1.0), near);
        for (const std::int32_t j : near) {
            const kept& inner = results[static_cast<std::size_t>(j)];
            const ellipse& in = inner.fit.shape;
            const ellipse& out = outer.fit.shape;
            if (!inner.refine && in.a < out.a &&
                std::hypot(in.cx - out.cx, in.cy - out.cy) <= most_halo_offset * in.b &&
                lies_inside(in, out)) {
                halo[i] = true;
                break;
            }
        }
    }
    for (std::size_t i = results.size(); i-- > 0;)
        if (halo[i])
            results.erase(results.begin() + static_cast<std::ptrdiff_t>(i));
}

// Whether a point lies within `distance` pixels of k's curve (to first
// order: the conic's value over its gradient).
bool near_curve(const conic& k, double x, double y, double distance) {
    const double f = k.A * x * x + k.B * x * y + k.C * y * y + k.D * x + k.E * y + k.F;
    const double gx = 2.0 * k.A * x + k.B * y + k.D, gy = k.B * x + 2.0 * k.C * y + k.E;
    return f * f <= distance * distance * (gx * gx + gy * gy);
}

// The fraction of r's perimeter that runs within shared_distance (in the
// pixels of the coarser level of the two fits) of one of the others' curves,
// of those given by index (others' ids).
double shared_perimeter(const kept& r, const std::vector<kept>& others,
                        const std::vector<conic>& curves, const std::vector<std::int32_t>& ids) {
    std::vector<double> distances;
    for (const std::int32_t i : ids)
        distances.push_back(
            shared_distance *
            static_cast<double>(
                1 << std::max(r.fit_level, others[static_cast<std::size_t>(i)].fit_level)));
    std::int32_t near = 0, all = 0;
    for_each_perimeter_sample(r.fit.shape, 1.0, [&](double x, double y, double, double) {
        for (std::size_t j = 0; j < ids.size(); ++j)
            if (near_curve(curves[static_cast<std::size_t>(ids[j])], x, y, distances[j])) {
                ++near;
                break;
            }
        ++all;
    });
    return all > 0 ? static_cast<double>(near) / all : 0.0;
}

// The box of points within d (to first order) of e's curve: the ellipse
// grown about its centre by t + sqrt(t^2 + 1), t = d / b (the conic's value
// over its gradient is at least (r^2 - 1) b / 2r at a normalised radius r).
box near_curve_bounds(const ellipse& e, double d) {
    const double t = d / e.b, factor = t + std::sqrt(t * t + 1.0);
    ellipse grown = e;
    grown.a *= factor;
    grown.b *= factor;
    return bounds(grown, 1.0);
}

// The results, strongest first (supported perimeter), without those
// running along the stronger ones' curves for most of their perimeter:
// a second fit of one edge, or a fit pieced together from arcs of others.
// Fits of blurred edges yield to the others here as in the competition.
std::vector<kept> drop_shared_edges(std::vector<kept> results, const fit_levels& levels) {
    auto stronger_row = [](const kept& x, const kept& y) {
        return x.fit.score * perimeter(x.fit.shape) > y.fit.score * perimeter(y.fit.shape);
    };
    std::stable_sort(results.begin(), results.end(), [&](const kept& x, const kept& y) {
        if (x.refine != y.refine)
            return y.refine;
        return stronger_row(x, y);
    });
    int coarsest = 0;
    for (const kept& r : results)
        coarsest = std::max(coarsest, r.fit_level);
    const double reach = shared_distance * static_cast<double>(1 << coarsest);
    std::vector<kept> rows;
    std::vector<conic> curves;
    box_index index(levels.pyramid[0].rows, levels.pyramid[0].cols);
    std::vector<std::int32_t> near;
    for (const kept& r : results) {
        index.find(bounds(r.fit.shape, 1.0), near);
        if (shared_perimeter(r, rows, curves, near) < most_shared_perimeter) {
            rows.push_back(r);
            curves.push_back(to_conic(r.fit.shape));
            index.add(near_curve_bounds(r.fit.shape, reach));
        }
    }
    std::stable_sort(rows.begin(), rows.end(), stronger_row);
    return rows;
}

}  // namespace

std::vector<kept> select_ellipses(std::vector<candidate> candidates, fit_levels& levels,
                                  double min_score) {
    std::vector<kept> results = merge_outlines(compete(std::move(candidates), levels, min_score));
    drop_relief(results, levels);
    drop_halos(results, levels);
    return drop_shared_edges(std::move(results), levels);
}

}  // namespace finder
