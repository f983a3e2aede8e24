/*
 * Fits an ellipse to edge points near a guess and measures how well the edges bear it out. Both
 * jobs draw on one selection of points, by distance to the conic and by gradient direction. The
 * fit alternates selection and weighted refitting while the tolerance narrows, then scores the
 * result against a slightly smaller and a slightly larger ellipse. A caller's mask of used points,
 * indexed like the edge map, keeps points already claimed out of the fit and its score.
 */
#include "finder/fit_support.h"

#include <algorithm>
#include <cmath>

namespace finder {

namespace {

// The half extents of the ellipse's bounding box.
void half_extents(const ellipse& e, double& ex, double& ey) {
    const double c = std::cos(e.theta), s = std::sin(e.theta);
    ex = std::hypot(e.a * c, e.b * s);
    ey = std::hypot(e.a * s, e.b * c);
}

struct near_point {
    double x, y, distance;
    double cosine;      // of the angle between the point's gradient and the outward normal
    std::int32_t index; // in the edge map
};

// The points within tolerance of the conic whose gradient lies within the
// angle of its normal, with the sense given by polarity (0: either sense).
std::vector<near_point> points_near(const edge_map& edges, const ellipse& e, const conic& k, double tolerance,
                                    double cos_limit, int polarity, std::span<const std::uint8_t> used) {
    double ex, ey;
    half_extents(e, ex, ey);
    std::vector<near_point> out;
    // The bounding box grown by tolerance is only a coarse filter that spares distant points the
    // conic arithmetic.
    edges.visit_box(e.cx - ex - tolerance, e.cy - ey - tolerance, e.cx + ex + tolerance, e.cy + ey + tolerance,
                    [&](std::int32_t i, const edge_point& p) {
                        if (!used.empty() && used[static_cast<std::size_t>(i)] != 0)
                            return;
                        const double d = sampson_distance(k, p.x, p.y);
                        // Written as a negated test so that a NaN distance is dropped too.
                        if (!(std::fabs(d) <= tolerance))
                            return;
                        double nx, ny;
                        conic_normal(k, p.x, p.y, nx, ny);
                        const double c = nx * p.nx + ny * p.ny;
                        // With polarity 1 the gradient must point along the outward normal, with
                        // -1 against it; 0 ignores the sign.
                        const bool agrees = polarity == 0 ? std::fabs(c) >= cos_limit
                                                          : c * polarity >= cos_limit;
                        if (agrees)
                            out.push_back({p.x, p.y, d, c, i});
                    });
    return out;
}

// Tukey's biweight: 1 at the centre, 0.5625 at half the tolerance and 0 from the tolerance
// outwards, so points fade out instead of dropping abruptly.
double tukey(double u) {
    if (std::fabs(u) >= 1.0)
        return 0.0;
    const double v = 1.0 - u * u;
    return v * v;
}

// Stops a runaway fit: a 100 x 200 image allows centres and major half axes up to 816. A NaN in
// any tested value fails its comparison and is refused.
bool plausible(const ellipse& e, const edge_map& edges) {
    const double extent = 4.0 * std::max(edges.rows(), edges.cols()) + 16.0;
    return e.b >= 0.75 && e.a <= extent && std::fabs(e.cx) <= extent && std::fabs(e.cy) <= extent;
}

}  // namespace

double control_offset(const ellipse& e, const fit_settings& settings) {
    return std::max(2.5 * settings.support_distance, 0.2 * e.b);
}

// Support counts points, while score is the share of perimeter samples inside the image that were
// hit, so many points crowding one sample raise support but not score.
fitted_ellipse measure_support(const edge_map& edges, const ellipse& e, const fit_settings& settings,
                               int polarity, std::span<const std::uint8_t> used) {
    fitted_ellipse out;
    out.shape = e;
    const double cos_limit = std::cos(settings.max_normal_angle);
    const conic k = to_conic(e);
    // Samples a pixel apart; each counts when an edge point falls within
    // its pixel of the perimeter (measured along the parameter) and within
    // the support distance across it.
    std::vector<double> sample_t;
    std::vector<char> inside;
    const double two_pi = 6.283185307179586;
    {
        double t = 0.0;
        while (t < two_pi) {
            double x, y, nx, ny;
            ellipse_point(e, t, x, y, nx, ny);
            sample_t.push_back(t);
            inside.push_back(x >= -0.5 && y >= -0.5 && x <= edges.cols() - 0.5 && y <= edges.rows() - 0.5);
            // Speed is the arc length per unit of parameter, so stepping by its inverse advances
            // about one pixel. A circle of radius 10 gets steps of 0.1 and 63 samples.
            const double speed = std::hypot(e.a * std::sin(t), e.b * std::cos(t));
            t += 1.0 / std::max(speed, 1e-9);
        }
    }
    std::vector<char> hit(sample_t.size(), 0);
    double polarity_sum = 0;
    const double ct = std::cos(e.theta), st = std::sin(e.theta);
    for (const near_point& p : points_near(edges, e, k, settings.support_distance, cos_limit, polarity, used)) {
        ++out.support;
        const double dx = p.x - e.cx, dy = p.y - e.cy;
        // Rotating into the ellipse's axes and dividing by a and b maps it to the unit circle,
        // where atan2 yields the parameter.
        const double u = (ct * dx + st * dy) / e.a, v = (-st * dx + ct * dy) / e.b;
        double t = std::atan2(v, u);
        if (t < 0)
            t += two_pi;
        // Finds the last sample at or before t; the samples ascend from 0, as this search
        // requires.
        const auto it = std::upper_bound(sample_t.begin(), sample_t.end(), t);
        const std::size_t i = static_cast<std::size_t>(it - sample_t.begin());
        hit[i == 0 ? 0 : i - 1] = 1;
        polarity_sum += p.cosine > 0 ? 1.0 : -1.0;
    }
    std::size_t in = 0, supported = 0;
    for (std::size_t i = 0; i < hit.size(); ++i) {
        in += inside[i] != 0;
        // Samples outside the image count neither for nor against the score, so a cropped ellipse
        // is judged on its visible part.
        supported += inside[i] != 0 && hit[i] != 0;
    }
    out.inside_fraction = hit.empty() ? 0.0 : static_cast<double>(in) / static_cast<double>(hit.size());
    out.samples = static_cast<std::int32_t>(in);
    out.score = in == 0 ? 0.0 : static_cast<double>(supported) / static_cast<double>(in);
    out.polarity = out.support > 0 ? polarity_sum / out.support : 0.0;
    return out;
}

// The empty mask passed to points_near means that points already marked are selected again, which
// changes nothing.
void mark_support(const edge_map& edges, const ellipse& e, const fit_settings& settings, int polarity,
                  std::span<std::uint8_t> used) {
    const conic k = to_conic(e);
    for (const near_point& p :
         points_near(edges, e, k, settings.support_distance, std::cos(settings.max_normal_angle), polarity, {}))
        used[static_cast<std::size_t>(p.index)] = 1;
}

// Returns nothing when a pass finds fewer than 6 points or its fit fails or is implausible.
// Otherwise the last ellipse is measured and returned, even if the iterations ran out before it
// settled.
std::optional<fitted_ellipse> fit_to_edges(const edge_map& edges, const ellipse& guess, int polarity,
                                           const fit_settings& settings, std::span<const std::uint8_t> used) {
    ellipse e = guess;
    const double cos_limit = std::cos(settings.max_normal_angle);
    double tolerance = std::max(settings.start_tolerance, settings.final_tolerance);
    std::vector<weighted_point> weighted;
    for (int iter = 0; iter < settings.iterations; ++iter) {
        const conic k = to_conic(e);
        const std::vector<near_point> near = points_near(edges, e, k, tolerance, cos_limit, polarity, used);
        if (near.size() < 6)
            return std::nullopt;
        weighted.clear();
        for (const near_point& p : near) {
            const double gx = 2.0 * k.A * p.x + k.B * p.y + k.D;
            const double gy = k.B * p.x + 2.0 * k.C * p.y + k.E;
            const double g2 = gx * gx + gy * gy;
            // Dividing by the squared gradient turns a squared conic value into roughly a squared
            // distance in pixels; the floor avoids division by zero at the conic's centre.
            const double w = tukey(p.distance / tolerance) / std::max(g2, 1e-300);
            if (w > 0)
                weighted.push_back({p.x, p.y, w});
        }
        const auto fitted = fit_ellipse_conic(weighted);
        if (!fitted)
            return std::nullopt;
        const auto next = to_ellipse(*fitted);
        if (!next || !plausible(*next, edges))
            return std::nullopt;
        const double moved = std::hypot(next->cx - e.cx, next->cy - e.cy) + std::fabs(next->a - e.a) +
                             std::fabs(next->b - e.b);
        e = *next;
        // Taken before the tolerance shrinks, so the loop can stop early only after a fit at the
        // final tolerance. From 5 to 1 the passes use 5, 3, 1.8, 1.08 and 1.
        const bool narrowest = tolerance <= settings.final_tolerance;
        tolerance = std::max(settings.final_tolerance, tolerance * 0.6);
        if (narrowest && moved < 1e-3)
            break;
    }
    if (settings.edge_sigma > 0.0) {
        // Each point moved outwards along the normal by s^2 k / 2 at its
        // place on the ellipse, then one more fit.
        const conic k = to_conic(e);
        const double s2 = settings.edge_sigma * settings.edge_sigma;
        const double ct = std::cos(e.theta), st = std::sin(e.theta);
        weighted.clear();
        for (const near_point& p : points_near(edges, e, k, settings.final_tolerance, cos_limit, polarity, used)) {
            const double dx = p.x - e.cx, dy = p.y - e.cy;
            const double t = std::atan2((-st * dx + ct * dy) / e.b, (ct * dx + st * dy) / e.a);
            const double speed2 = e.a * e.a * std::sin(t) * std::sin(t) + e.b * e.b * std::cos(t) * std::cos(t);
            // For a circle of radius r this is 1/r; with radius 10 and edge_sigma 1 the shift
            // below is 0.05 pixel.
            const double curvature = e.a * e.b / (speed2 * std::sqrt(speed2));
            double nx, ny;
            conic_normal(k, p.x, p.y, nx, ny);
            const double shift = 0.5 * s2 * curvature;
            const double x = p.x + shift * nx, y = p.y + shift * ny;
            const double gx = 2.0 * k.A * x + k.B * y + k.D, gy = k.B * x + 2.0 * k.C * y + k.E;
            const double w = tukey(p.distance / settings.final_tolerance) / std::max(gx * gx + gy * gy, 1e-300);
            if (w > 0)
                weighted.push_back({x, y, w});
        }
        // A failed or implausible refit is not fatal here: the ellipse from the loop stands.
        if (const auto fitted = fit_ellipse_conic(weighted))
            if (const auto next = to_ellipse(*fitted); next && plausible(*next, edges))
                e = *next;
    }
    fitted_ellipse out = measure_support(edges, e, settings, polarity, used);
    double control = 0;
    const double offset = control_offset(e, settings);
    for (double sign : {-1.0, 1.0}) {
        ellipse moved = e;
        moved.a += sign * offset;
        moved.b += sign * offset;
        // The control ignores the used mask, so edges claimed by other ellipses still count
        // against this one. A shrunken ellipse with b below 1 is skipped.
        if (moved.b >= 1.0)
            control = std::max(control, measure_support(edges, moved, settings, polarity, {}).score);
    }
    // A score of 0.8 with a best control of 0.3 gives 0.5; clutter that supports the shifted
    // ellipses equally well gives about 0.
    out.contrast = out.score - control;
    return out;
}

}  // namespace finder
