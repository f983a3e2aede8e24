#include "finder/fit_support.h"

#include <algorithm>
#include <cmath>

#include "finder/band_test.h"

namespace finder {

namespace {

// The half extents of the ellipse's bounding box.
void half_extents(const ellipse& e, double& ex, double& ey) {
    const double c = std::cos(e.theta), s = std::sin(e.theta);
    ex = std::hypot(e.a * c, e.b * s);
    ey = std::hypot(e.a * s, e.b * c);
}

// Calls visit(index, point, d, c) for the edge points within tolerance of
// the conic k of e: d their Sampson distance f / |grad f| (positive
// outside), c the cosine of their gradient against the outward normal.
template <class Visit>
void visit_band(const edge_map& edges, const ellipse& e, const conic& k, double tolerance,
                Visit&& visit) {
    double ex, ey;
    half_extents(e, ex, ey);
    // Only the buckets the band around the curve meets. A point within d of
    // the curve has its normalised radius sqrt((u/a)^2 + (v/b)^2) within
    // d / b of 1, and a bucket's points lie within its half diagonal of its
    // middle.
    const double ct = std::cos(e.theta), st = std::sin(e.theta);
    const double reach = (tolerance + 0.7072 * edge_map::bucket_size) / e.b;
    auto near_band = [&](double x, double y) {
        const double u = (ct * (x - e.cx) + st * (y - e.cy)) / e.a,
                     v = (-st * (x - e.cx) + ct * (y - e.cy)) / e.b;
        return std::fabs(std::sqrt(u * u + v * v) - 1.0) <= reach;
    };
    // Along a row at height y the normalised radius squared is the
    // quadratic alpha dx^2 + beta dx + gamma of dx = x - cx, whose
    // discriminant against a radius R is 4 (alpha R^2 - dy^2 / (a b)^2): the
    // middles that pass near_band lie where it is within (1 + reach)^2 and
    // not below (1 - reach)^2, the radii widened a little against rounding.
    // A curve of no width or length, or not finite, has every bucket of
    // the row tested.
    const double ia2 = 1.0 / (e.a * e.a), ib2 = 1.0 / (e.b * e.b);
    const double alpha = ct * ct * ia2 + st * st * ib2;
    const double outer = (1.0 + reach) * (1.0 + 1e-6), inner = (1.0 - reach) * (1.0 - 1e-6);
    const bool solvable = std::isfinite(ia2) && std::isfinite(ib2) && ia2 > 0.0 && ib2 > 0.0 &&
                          std::isfinite(alpha) && alpha > 0.0 && std::isfinite(outer);
    auto spans = [&](double y) {
        edge_map::x_spans s;
        const double dy = y - e.cy;
        const double mid = -dy * ct * st * (ia2 - ib2) / alpha;
        const double q = dy * dy * ia2 * ib2;
        const double d_out = alpha * outer * outer - q;
        if (!solvable || !std::isfinite(mid) || std::isnan(d_out)) {
            s.count = 1;
            s.lo[0] = -HUGE_VAL, s.hi[0] = HUGE_VAL;
            return s;
        }
        if (d_out < 0.0)
            return s;
        const double half_out = std::sqrt(d_out) / alpha;
        const double d_in = alpha * inner * inner - q;
        if (inner > 0.0 && d_in > 0.0) {
            const double half_in = std::sqrt(d_in) / alpha;
            s.count = 2;
            s.lo[0] = e.cx + mid - half_out, s.hi[0] = e.cx + mid - half_in;
            s.lo[1] = e.cx + mid + half_in, s.hi[1] = e.cx + mid + half_out;
        } else {
            s.count = 1;
            s.lo[0] = e.cx + mid - half_out, s.hi[0] = e.cx + mid + half_out;
        }
        return s;
    };
    // The points of each run of buckets side by side in a row (their points
    // follow one another) tested together (band_flags), the distance and
    // the cosine then worked out for those within.
    const edge_point* const all = edges.points().data();
    auto test_run = [&](std::int32_t first, std::int32_t count) {
        constexpr std::int32_t chunk = 256;
        std::uint64_t in[chunk / 64];
        double distance[chunk], cosine[chunk];
        for (std::int32_t from = first; from < first + count; from += chunk) {
            const std::int32_t n = std::min(chunk, first + count - from);
            if (band_flags(all + from, static_cast<std::size_t>(n), k, tolerance, in, distance,
                           cosine) == 0)
                continue;
            for (std::int32_t w = 0; w * 64 < n; ++w)
                for (std::uint64_t bits = in[w]; bits != 0; bits &= bits - 1) {
                    const std::int32_t j = w * 64 + __builtin_ctzll(bits);
                    visit(from + j, all[from + j], distance[j], cosine[j]);
                }
        }
    };
    std::int32_t run_first = 0, run_count = 0;
    edges.visit_buckets_where(e.cx - ex - tolerance, e.cy - ey - tolerance, e.cx + ex + tolerance,
                              e.cy + ey + tolerance, spans, near_band,
                              [&](std::int32_t first, std::int32_t count) {
                                  if (run_count > 0 && first == run_first + run_count) {
                                      run_count += count;
                                      return;
                                  }
                                  if (run_count > 0)
                                      test_run(run_first, run_count);
                                  run_first = first;
                                  run_count = count;
                              });
    if (run_count > 0)
        test_run(run_first, run_count);
}

// The points within tolerance of the conic whose gradient lies within the
// angle of its normal, with the sense given by polarity (0: either sense).
// Into out (cleared first), so that a caller fitting again and again keeps
// one buffer.
void points_near(const edge_map& edges, const ellipse& e, const conic& k, double tolerance,
                 double cos_limit, int polarity, std::span<const std::uint8_t> used,
                 std::vector<near_point>& out) {
    out.clear();
    visit_band(edges, e, k, tolerance,
               [&](std::int32_t i, const edge_point& p, double d, double c) {
                   if (!used.empty() && used[static_cast<std::size_t>(i)] != 0)
                       return;
                   const bool agrees =
                       polarity == 0 ? std::fabs(c) >= cos_limit : c * polarity >= cos_limit;
                   if (agrees)
                       out.push_back({d, c, p.x, p.y, p.strength, i});
               });
}

// How far the gradient maximum of an edge of width s (a step blurred by a
// Gaussian of that sigma) lies inside a curve of curvature k. Where the
// curve is wide against the blur (s k small) it is s^2 k / 2; the maximum
// of a blurred disc of radius R lies no more than 0.2 s inside it, at
// R = 2 s, and about on it at R = 1.25 s (measured on rendered discs).
// The straight lines between those points stand for the curve.
double maximum_shift(double s, double k) {
    const double x = s * k;
    double fraction;  // of s
    if (x <= 0.4)
        fraction = 0.5 * x;
    else if (x <= 0.5)
        fraction = 0.2;
    else
        fraction = std::max(0.0, 0.2 * (0.8 - x) / 0.3);
    return fraction * s;
}

// The squared width of the edge under the points: their median, within
// a quarter of the smoothing's (never narrower than that, with a little
// spare for sampling) and 16 (a blur of 4 pixels).
double edge_width2(const edge_map& edges, const std::vector<near_point>& near, double sigma,
                   std::vector<float>& w) {
    w.clear();
    for (const near_point& p : near)
        if (const float v = edges.points()[static_cast<std::size_t>(p.index)].width2; v > 0.0f)
            w.push_back(v);
    if (w.empty())
        return sigma * sigma;
    const auto middle = w.begin() + static_cast<std::ptrdiff_t>(w.size() / 2);
    std::nth_element(w.begin(), middle, w.end());
    return std::clamp(static_cast<double>(*middle), 0.75 * sigma * sigma, 16.0);
}

double tukey(double u) {
    if (std::fabs(u) >= 1.0)
        return 0.0;
    const double v = 1.0 - u * u;
    return v * v;
}

// Which of polarity_sectors sectors of the parameter a point at
// normalised offsets (u, v) from the centre lies in: the quadrant, and a
// quarter of it by comparisons against tan(pi / 8).
int sector_of(double u, double v) {
    constexpr double tan_eighth = 0.41421356237309503;
    const int quadrant = v >= 0.0 ? (u >= 0.0 ? 0 : 1) : (u < 0.0 ? 2 : 3);
    const double au = std::fabs(u), av = std::fabs(v);
    const int part = av <= au ? (av < tan_eighth * au ? 0 : 1) : (au > tan_eighth * av ? 2 : 3);
    return quadrant * 4 + part;
}

bool plausible(const ellipse& e, const edge_map& edges) {
    const double extent = 4.0 * std::max(edges.rows(), edges.cols()) + 16.0;
    return e.b >= 0.75 && e.a <= extent && std::fabs(e.cx) <= extent && std::fabs(e.cy) <= extent;
}

}  // namespace

double control_offset(const ellipse& e, const fit_settings& settings) {
    return std::max(2.5 * settings.support_distance, 0.2 * e.b);
}

double piece_length(const ellipse& e) { return least_piece_radii * std::sqrt(e.a); }

fitted_ellipse measure_support(const edge_map& edges, const ellipse& e,
                               const fit_settings& settings, int polarity,
                               std::span<const std::uint8_t> used) {
    fit_scratch scratch;
    return measure_support(edges, e, settings, polarity, used, scratch);
}

fitted_ellipse measure_support(const edge_map& edges, const ellipse& e,
                               const fit_settings& settings, int polarity,
                               std::span<const std::uint8_t> used, fit_scratch& scratch) {
    fitted_ellipse out;
    out.shape = e;
    const double cos_limit = std::cos(settings.max_normal_angle);
    const conic k = to_conic(e);
    // The perimeter in bins of equal parameter, none longer than a pixel;
    // each weighs its arc length, and counts as supported when an edge point
    // falls in it (by its parameter) within the support distance across.
    const double two_pi = 6.283185307179586;
    const std::size_t n = static_cast<std::size_t>(std::max(8.0, std::ceil(two_pi * e.a)));
    const double dt = two_pi / static_cast<double>(n);
    std::vector<double>& length = scratch.length;
    std::vector<char>&inside = scratch.inside, &hit = scratch.hit;
    length.assign(n, 0.0);
    inside.assign(n, 0);
    hit.assign(n, 0);
    {
        const double ct = std::cos(e.theta), st = std::sin(e.theta);
        const double cd = std::cos(dt), sd = std::sin(dt);
        // cos and sin of the bin's middle, advanced by one rotation a bin.
        double cm = std::cos(0.5 * dt), sm = std::sin(0.5 * dt);
        for (std::size_t i = 0; i < n; ++i) {
            const double u = e.a * cm, v = e.b * sm;
            const double x = e.cx + ct * u - st * v, y = e.cy + st * u + ct * v;
            inside[i] =
                x >= -0.5 && y >= -0.5 && x <= edges.cols() - 0.5 && y <= edges.rows() - 0.5;
            length[i] = std::sqrt(e.a * e.a * sm * sm + e.b * e.b * cm * cm) * dt;
            const double c2 = cm * cd - sm * sd;
            sm = sm * cd + cm * sd;
            cm = c2;
        }
    }
    double polarity_sum = 0, square_sum = 0, strength_sum = 0;
    const double ct = std::cos(e.theta), st = std::sin(e.theta);
    points_near(edges, e, k, settings.support_distance, cos_limit, polarity, used, scratch.near);
    for (const near_point& p : scratch.near) {
        ++out.support;
        const double dx = p.x - e.cx, dy = p.y - e.cy;
        const double u = (ct * dx + st * dy) / e.a, v = (-st * dx + ct * dy) / e.b;
        double t = std::atan2(v, u);
        if (t < 0)
            t += two_pi;
        // Maxima are taken along rows where the edge runs more up than
        // across, along columns elsewhere: one point a row (or column),
        // 1 / max(|nx|, |ny|) pixels apart along the edge. The point stands
        // for half that to either side.
        const edge_point& q = edges.points()[static_cast<std::size_t>(p.index)];
        const double spacing = 1.0 / std::max({std::fabs(q.nx), std::fabs(q.ny), 0.7f});
        const double speed =
            std::sqrt(e.a * e.a * v * v + e.b * e.b * u * u) / std::max(std::hypot(u, v), 1e-12);
        const double half = 0.5 * spacing / std::max(speed, 1e-9);
        // The bins whose middles it covers, and always its own.
        const long first = static_cast<long>(std::ceil((t - half) / dt - 0.5));
        const long last = static_cast<long>(std::floor((t + half) / dt - 0.5));
        const long own = static_cast<long>(t / dt);
        const long ln = static_cast<long>(n);
        hit[static_cast<std::size_t>(std::min(own, ln - 1))] = 1;
        for (long b = first; b <= last && b < first + ln; ++b)
            hit[static_cast<std::size_t>((b % ln + ln) % ln)] = 1;
        polarity_sum += p.cosine > 0 ? 1.0 : -1.0;
        square_sum += p.distance * p.distance;
        strength_sum += p.strength;
    }
    double in = 0, supported = 0, total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        total += length[i];
        in += inside[i] ? length[i] : 0.0;
        supported += inside[i] && hit[i] ? length[i] : 0.0;
    }
    // The ends of the major axis lie at t = 0 and t = pi.
    {
        double tip_length[2] = {0, 0}, tip_hit[2] = {0, 0};
        double along = 0;
        const double half_perimeter = 0.5 * total;
        for (std::size_t i = 0; i < n; ++i) {
            const double middle = along + 0.5 * length[i];
            along += length[i];
            for (int end = 0; end < 2; ++end) {
                const double from = end * half_perimeter;
                double gap = std::fabs(middle - from);
                gap = std::min(gap, total - gap);
                if (gap <= e.b && inside[i]) {
                    tip_length[end] += length[i];
                    tip_hit[end] += hit[i] ? length[i] : 0.0;
                }
            }
        }
        for (int end = 0; end < 2; ++end)
            if (tip_length[end] > 0)
                out.tip_support = std::max(out.tip_support, tip_hit[end] / tip_length[end]);
        out.weaker_tip_support = out.tip_support;
        for (int end = 0; end < 2; ++end)
            if (tip_length[end] > 0)
                out.weaker_tip_support =
                    std::min(out.weaker_tip_support, tip_hit[end] / tip_length[end]);
    }
    out.inside_fraction = total > 0 ? in / total : 0.0;
    out.samples = static_cast<std::int32_t>(std::lround(in));
    out.score = in > 0 ? supported / in : 0.0;
    out.polarity = out.support > 0 ? polarity_sum / out.support : 0.0;
    out.rms = out.support > 0 ? std::sqrt(square_sum / out.support) : 0.0;
    out.strength = out.support > 0 ? strength_sum / out.support : 0.0;
    // Runs around the closed perimeter, from just after a bin that breaks
    // them (if none does, the whole perimeter is one run); gaps up to
    // longest_run_gap pixels long are bridged.
    std::size_t start = n;
    for (std::size_t i = 0; i < n; ++i)
        if (!(inside[i] && hit[i])) {
            start = i;
            break;
        }
    if (start == n) {
        out.longest_run = in > 0 ? 1.0 : 0.0;
        out.pieced_support = out.longest_run;
        return out;
    }
    const double least_piece = piece_length(e);
    double best = 0, run = 0, gap = 0, pieces = 0;
    for (std::size_t step = 1; step <= n; ++step) {
        const std::size_t i = (start + step) % n;
        if (inside[i] && hit[i]) {
            run += gap + length[i];
            gap = 0;
        } else {
            gap += length[i];
            if (gap > longest_run_gap || !inside[i]) {
                pieces += run >= least_piece ? run : 0.0;
                run = 0;
                gap = 0;
            }
        }
        best = std::max(best, run);
    }
    pieces += run >= least_piece ? run : 0.0;
    out.longest_run = in > 0 ? best / in : 0.0;
    out.pieced_support = in > 0 ? pieces / in : 0.0;
    return out;
}

polarity_share polarity_near(const edge_map& edges, const ellipse& e, const fit_settings& settings,
                             double tolerance) {
    fit_scratch scratch;
    return polarity_near(edges, e, settings, tolerance, scratch);
}

polarity_share polarity_near(const edge_map& edges, const ellipse& e, const fit_settings& settings,
                             double tolerance, fit_scratch& scratch) {
    polarity_share share;
    std::vector<near_point>& near = scratch.near;
    near.clear();
    const double cos_limit = std::cos(settings.max_normal_angle);
    std::int32_t across = 0;
    visit_band(edges, e, to_conic(e), tolerance,
               [&](std::int32_t i, const edge_point& p, double d, double c) {
                   if (std::fabs(c) >= cos_limit)
                       near.push_back({d, c, p.x, p.y, p.strength, i});
                   else
                       ++across;
               });
    // The perimeter by Ramanujan's approximation.
    const double h = std::sqrt((3.0 * e.a + e.b) * (e.a + 3.0 * e.b));
    const double perimeter = 3.141592653589793 * (3.0 * (e.a + e.b) - h);
    if (perimeter > 0.0 && tolerance > 0.0)
        share.clutter_density = across / (2.0 * tolerance * perimeter);
    if (near.empty())
        return share;
    std::vector<float>& widths = scratch.widths;
    widths.clear();
    std::int32_t outward[polarity_sectors] = {}, inward[polarity_sectors] = {};
    const double ct = std::cos(e.theta), st = std::sin(e.theta);
    for (const near_point& p : near) {
        (p.cosine > 0 ? share.outward : share.inward) += 1.0;
        const double dx = p.x - e.cx, dy = p.y - e.cy;
        const int sector = sector_of((ct * dx + st * dy) / e.a, (-st * dx + ct * dy) / e.b);
        ++(p.cosine > 0 ? outward : inward)[sector];
        if (const float w2 = edges.points()[static_cast<std::size_t>(p.index)].width2; w2 > 0.0f)
            widths.push_back(w2);
    }
    std::int32_t commoner = 0;
    for (int k = 0; k < polarity_sectors; ++k)
        commoner += std::max(outward[k], inward[k]);
    share.sector_purity = commoner / static_cast<double>(near.size());
    share.outward /= static_cast<double>(near.size());
    share.inward /= static_cast<double>(near.size());
    if (!widths.empty()) {
        const auto middle = widths.begin() + static_cast<std::ptrdiff_t>(widths.size() / 2);
        std::nth_element(widths.begin(), middle, widths.end());
        share.width = std::sqrt(static_cast<double>(*middle));
    }
    return share;
}

void mark_support(const edge_map& edges, const ellipse& e, const fit_settings& settings,
                  int polarity, std::span<std::uint8_t> used) {
    const conic k = to_conic(e);
    std::vector<near_point> near;
    points_near(edges, e, k, settings.support_distance, std::cos(settings.max_normal_angle),
                polarity, {}, near);
    for (const near_point& p : near)
        used[static_cast<std::size_t>(p.index)] = 1;
}

std::optional<fitted_ellipse> fit_to_edges(const edge_map& edges, const ellipse& guess,
                                           int polarity, const fit_settings& settings,
                                           std::span<const std::uint8_t> used) {
    fit_scratch scratch;
    return fit_to_edges(edges, guess, polarity, settings, used, scratch);
}

std::optional<fitted_ellipse> fit_to_edges(const edge_map& edges, const ellipse& guess,
                                           int polarity, const fit_settings& settings,
                                           std::span<const std::uint8_t> used, fit_scratch& scratch,
                                           std::span<const near_point> first_band) {
    std::optional<fitted_ellipse> out =
        fit_shape(edges, guess, polarity, settings, used, scratch, first_band);
    if (out && out->score >= settings.least_score)
        measure_contrast(edges, *out, settings, polarity, scratch);
    return out;
}

fit_progress start_fit(const ellipse& guess, const fit_settings& settings) {
    fit_progress p;
    p.shape = guess;
    p.tolerance = std::max(settings.start_tolerance, settings.final_tolerance);
    return p;
}

bool fit_steps(const edge_map& edges, fit_progress& p, int polarity, const fit_settings& settings,
               std::span<const std::uint8_t> used, fit_scratch& scratch,
               std::span<const near_point> first_band, int until) {
    ellipse& e = p.shape;
    double& tolerance = p.tolerance;
    const double cos_limit = std::cos(settings.max_normal_angle);
    std::vector<weighted_point>& weighted = scratch.weighted;
    std::vector<near_point>& near = scratch.near;
    for (; p.steps < std::min(until, settings.iterations) && !p.converged; ++p.steps) {
        const conic current = to_conic(e);
        if (p.steps == 0 && !first_band.empty() && used.empty()) {
            // The guess's band, gathered already for both senses.
            near.clear();
            for (const near_point& q : first_band)
                if (polarity == 0 ? std::fabs(q.cosine) >= cos_limit
                                  : q.cosine * polarity >= cos_limit)
                    near.push_back(q);
        } else {
            points_near(edges, e, current, tolerance, cos_limit, polarity, used, near);
        }
        if (near.size() < 6)
            return false;
        weighted.clear();
        for (const near_point& q : near) {
            const double gx = 2.0 * current.A * q.x + current.B * q.y + current.D;
            const double gy = current.B * q.x + 2.0 * current.C * q.y + current.E;
            const double g2 = gx * gx + gy * gy;
            const double w = tukey(q.distance / tolerance) / std::max(g2, 1e-300);
            if (w > 0)
                weighted.push_back({q.x, q.y, w});
        }
        const auto fitted = fit_ellipse_conic(weighted);
        if (!fitted)
            return false;
        const auto next = to_ellipse(*fitted);
        if (!next || !plausible(*next, edges))
            return false;
        const double moved = std::hypot(next->cx - e.cx, next->cy - e.cy) +
                             std::fabs(next->a - e.a) + std::fabs(next->b - e.b);
        e = *next;
        const bool narrowest = tolerance <= settings.final_tolerance;
        tolerance = std::max(settings.final_tolerance, tolerance * 0.6);
        p.converged = narrowest && moved < 1e-3;
    }
    return true;
}

fitted_ellipse finish_fit(const edge_map& edges, const ellipse& shape, int polarity,
                          const fit_settings& settings, std::span<const std::uint8_t> used,
                          fit_scratch& scratch) {
    ellipse e = shape;
    const double cos_limit = std::cos(settings.max_normal_angle);
    std::vector<weighted_point>& weighted = scratch.weighted;
    std::vector<near_point>& near = scratch.near;
    if (settings.edge_sigma > 0.0) {
        // Each point moved outwards along the normal by s^2 k / 2 at its
        // place on the ellipse, then one more fit.
        const conic k = to_conic(e);
        const double ct = std::cos(e.theta), st = std::sin(e.theta);
        weighted.clear();
        points_near(edges, e, k, settings.final_tolerance, cos_limit, polarity, used, near);
        const double s2 = edge_width2(edges, near, settings.edge_sigma, scratch.widths);
        for (const near_point& p : near) {
            // The point's parameter on the ellipse, as its cosine and sine.
            const double dx = p.x - e.cx, dy = p.y - e.cy;
            const double u = (ct * dx + st * dy) / e.a, v = (-st * dx + ct * dy) / e.b;
            const double r2 = u * u + v * v;
            const double cos2 = r2 > 0.0 ? u * u / r2 : 1.0, sin2 = r2 > 0.0 ? v * v / r2 : 0.0;
            const double speed2 = e.a * e.a * sin2 + e.b * e.b * cos2;
            const double curvature = e.a * e.b / (speed2 * std::sqrt(speed2));
            double nx, ny;
            conic_normal(k, p.x, p.y, nx, ny);
            const double shift = maximum_shift(std::sqrt(s2), curvature);
            const double x = p.x + shift * nx, y = p.y + shift * ny;
            const double gx = 2.0 * k.A * x + k.B * y + k.D, gy = k.B * x + 2.0 * k.C * y + k.E;
            const double w =
                tukey(p.distance / settings.final_tolerance) / std::max(gx * gx + gy * gy, 1e-300);
            if (w > 0)
                weighted.push_back({x, y, w});
        }
        if (const auto fitted = fit_ellipse_conic(weighted))
            if (const auto next = to_ellipse(*fitted); next && plausible(*next, edges))
                e = *next;
    }
    return measure_support(edges, e, settings, polarity, used, scratch);
}

std::optional<fitted_ellipse> fit_shape(const edge_map& edges, const ellipse& guess, int polarity,
                                        const fit_settings& settings,
                                        std::span<const std::uint8_t> used, fit_scratch& scratch,
                                        std::span<const near_point> first_band) {
    fit_progress p = start_fit(guess, settings);
    if (!fit_steps(edges, p, polarity, settings, used, scratch, first_band, settings.iterations))
        return std::nullopt;
    return finish_fit(edges, p.shape, polarity, settings, used, scratch);
}

void measure_contrast(const edge_map& edges, fitted_ellipse& out, const fit_settings& settings,
                      int polarity, fit_scratch& scratch) {
    const ellipse& e = out.shape;
    const double cos_limit = std::cos(settings.max_normal_angle);
    std::int32_t across = 0, outside = 0;
    visit_band(edges, e, to_conic(e), clutter_distance,
               [&](std::int32_t, const edge_point&, double d, double c) {
                   const bool crossing = std::fabs(c) < cos_limit;
                   across += crossing ? 1 : 0;
                   outside += crossing && d > 0.0 ? 1 : 0;
               });
    const double perimeter_inside = std::max(1.0, static_cast<double>(out.samples));
    out.clutter = across / perimeter_inside;
    out.quieter_clutter = 2.0 * std::min(outside, across - outside) / perimeter_inside;
    if (out.clutter > settings.most_clutter)
        return;
    double control = 0;
    const double offset = control_offset(e, settings);
    for (double sign : {-1.0, 1.0}) {
        ellipse moved = e;
        moved.a += sign * offset;
        moved.b += sign * offset;
        if (moved.b >= 1.0)
            control = std::max(
                control, measure_support(edges, moved, settings, polarity, {}, scratch).score);
    }
    out.contrast = out.score - control;
}

}  // namespace finder
