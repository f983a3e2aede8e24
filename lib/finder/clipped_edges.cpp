#include "finder/clipped_edges.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "finder/verification.h"

namespace finder {

namespace {

constexpr double top_level = 255.0;
// A pixel at most this far from an end of the range counts as clipped
// (compressed images leave a level or so of ripple on a clipped area).
constexpr double clip_margin = 1.0;
// How far inside and outside the curve its sides are looked at.
constexpr double side_distance = 1.5;
// Pixels nearer the clipped side than this are not fitted: there the step
// is clipped wherever its edge may lie.
constexpr double innermost_fitted = 2.0;
// The other side's level is the median of the pixels this far out.
constexpr double level_from = 2.0;

// An ellipse's frame: a point's coordinates along its axes.
struct frame {
    double cx, cy, c, s;
    double along(double x, double y) const { return (x - cx) * c + (y - cy) * s; }
    double across(double x, double y) const { return -(x - cx) * s + (y - cy) * c; }
};

frame frame_of(const ellipse& e) { return {e.cx, e.cy, std::cos(e.theta), std::sin(e.theta)}; }

double pixel_at(ellipse_pairs::image_view img, std::int32_t r, std::int32_t c) {
    return img.pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(img.cols) +
                      static_cast<std::size_t>(c)];
}

// Which side is clipped, and at which end of the range: +1 inside, -1
// outside, 0 neither; `high` for white.
struct clipped_side {
    int side = 0;
    bool high = false;
};

clipped_side side_of(ellipse_pairs::image_view img, const ellipse& e) {
    const double around = perimeter(e);
    const int n = static_cast<int>(std::clamp(std::ceil(around), 32.0, 512.0));
    // counts: inside high, inside low, outside high, outside low
    std::array<int, 4> clipped{};
    int looked = 0;
    for (int k = 0; k < n; ++k) {
        const curve_ray ray = ray_at(e, 2.0 * std::numbers::pi * k / n);
        std::array<double, 2> levels{};
        bool seen = true;
        for (int side = 0; side < 2; ++side) {
            const double d = side == 0 ? -side_distance : side_distance;
            const double c = std::round(ray.at_x(d)), r = std::round(ray.at_y(d));
            if (!(c >= 0.0 && r >= 0.0 && c < img.cols && r < img.rows)) {
                seen = false;
                break;
            }
            levels[static_cast<std::size_t>(side)] =
                pixel_at(img, static_cast<std::int32_t>(r), static_cast<std::int32_t>(c));
        }
        if (!seen)
            continue;
        ++looked;
        clipped[0] += levels[0] >= top_level - clip_margin;
        clipped[1] += levels[0] <= clip_margin;
        clipped[2] += levels[1] >= top_level - clip_margin;
        clipped[3] += levels[1] <= clip_margin;
    }
    if (looked < 16)
        return {};
    const std::size_t most = static_cast<std::size_t>(
        std::max_element(clipped.begin(), clipped.end()) - clipped.begin());
    if (clipped[most] < least_clipped_share * looked)
        return {};
    return {most < 2 ? 1 : -1, most % 2 == 0};
}

struct sample {
    double d;      // pixels, away from the clipped side
    double level;  // grey levels, the clip at top_level (black's levels turned over)
};

double normal_cdf(double z) { return 0.5 * std::erfc(-z / std::numbers::sqrt2); }

double normal_density(double z) {
    return std::exp(-0.5 * z * z) / std::sqrt(2.0 * std::numbers::pi);
}

struct step_fit {
    double x0, height, blur, cost;
};

// Levenberg-Marquardt over (x0, S, s) from one start, each kept in bounds.
step_fit fit_step(std::span<const sample> samples, double level, double range, double x0,
                  double height) {
    std::array<double, 3> p{x0, height, 1.0};
    const std::array<double, 3> lo{-2.0, range, 0.5 * least_clipped_blur};
    const std::array<double, 3> hi{2.0, 1.5 * most_clipped_step * range, 1.5 * most_clipped_blur};
    auto cost_of = [&](const std::array<double, 3>& q) {
        double sum = 0.0;
        for (const sample& s : samples) {
            const double r = level + q[1] * normal_cdf((q[0] - s.d) / q[2]) - s.level;
            sum += r * r;
        }
        return sum;
    };
    double cost = cost_of(p);
    double damping = 1e-3;
    for (int iteration = 0; iteration < 50; ++iteration) {
        std::array<std::array<double, 3>, 3> h{};
        std::array<double, 3> g{};
        for (const sample& s : samples) {
            const double z = (p[0] - s.d) / p[2];
            const double phi = normal_density(z);
            const double r = level + p[1] * normal_cdf(z) - s.level;
            const std::array<double, 3> j{p[1] * phi / p[2], normal_cdf(z), -p[1] * phi * z / p[2]};
            for (std::size_t a = 0; a < 3; ++a) {
                g[a] += j[a] * r;
                for (std::size_t b = 0; b < 3; ++b)
                    h[a][b] += j[a] * j[b];
            }
        }
        // Solve (H + damping diag H) step = -g by Cramer's rule.
        std::array<std::array<double, 3>, 3> m = h;
        for (std::size_t a = 0; a < 3; ++a)
            m[a][a] += damping * std::max(h[a][a], 1e-12);
        auto det = [](const std::array<std::array<double, 3>, 3>& q) {
            return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
                   q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                   q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
        };
        const double dm = det(m);
        if (!(std::fabs(dm) > 0.0))
            break;
        std::array<double, 3> trial = p;
        for (std::size_t col = 0; col < 3; ++col) {
            std::array<std::array<double, 3>, 3> mc = m;
            for (std::size_t row = 0; row < 3; ++row)
                mc[row][col] = -g[row];
            trial[col] = std::clamp(p[col] + det(mc) / dm, lo[col], hi[col]);
        }
        const double trial_cost = cost_of(trial);
        if (trial_cost < cost) {
            const double moved = std::fabs(trial[0] - p[0]) + std::fabs(trial[2] - p[2]) +
                                 std::fabs(trial[1] - p[1]) / range;
            p = trial;
            cost = trial_cost;
            damping = std::max(damping * 0.3, 1e-9);
            if (moved < 1e-6)
                break;
        } else {
            damping *= 10.0;
            if (damping > 1e9)
                break;
        }
    }
    return {p[0], p[1], p[2], cost};
}

}  // namespace

double signed_distance(const ellipse& e, double x, double y) {
    const frame f = frame_of(e);
    // In the first quadrant of the ellipse's frame, the longer axis first.
    const bool swap = e.b > e.a;
    const double p = swap ? e.b : e.a, q = swap ? e.a : e.b;
    const double u = std::fabs(swap ? f.across(x, y) : f.along(x, y));
    const double v = std::fabs(swap ? f.along(x, y) : f.across(x, y));
    const bool inside = (u / p) * (u / p) + (v / q) * (v / q) < 1.0;
    double nu = p, nv = 0.0;  // the nearest point of the curve
    if (v > 0.0) {
        if (u > 0.0) {
            // The nearest point is (p^2 u / (s + p^2), q^2 v / (s + q^2))
            // for the one root s > -q^2 of a decreasing function; halving
            // its bracket finds it whatever the point's place.
            auto g = [&](double s) {
                const double gu = p * u / (s + p * p), gv = q * v / (s + q * q);
                return gu * gu + gv * gv - 1.0;
            };
            double lo = -q * q + q * v, hi = -q * q + std::hypot(p * u, q * v);
            for (int i = 0; i < 200 && lo < hi; ++i) {
                const double mid = 0.5 * (lo + hi);
                if (mid <= lo || mid >= hi)
                    break;
                (g(mid) > 0.0 ? lo : hi) = mid;
            }
            const double s = 0.5 * (lo + hi);
            nu = p * p * u / (s + p * p);
            nv = q * q * v / (s + q * q);
        } else {
            nu = 0.0;
            nv = q;
        }
    } else if (u < (p * p - q * q) / p) {
        // On the longer axis near the centre: the nearest points lie off it.
        nu = p * p * u / (p * p - q * q);
        const double w = nu / p;
        nv = q * std::sqrt(std::max(0.0, 1.0 - w * w));
    }
    const double distance = std::hypot(u - nu, v - nv);
    return inside ? -distance : distance;
}

std::optional<clipped_step> measure_clipped_step(ellipse_pairs::image_view img, const ellipse& e,
                                                 double noise) {
    if (!(e.a > 0.0 && e.b > 0.0) || !std::isfinite(e.cx) || !std::isfinite(e.cy) ||
        !std::isfinite(e.a) || !std::isfinite(e.theta) || img.rows <= 0 || img.cols <= 0)
        return std::nullopt;
    const clipped_side side = side_of(img, e);
    if (side.side == 0)
        return std::nullopt;

    // The pixels about the curve, as distances away from the clipped side
    // and levels measured down from the clip.
    const frame f = frame_of(e);
    const double hx = std::hypot(e.a * f.c, e.b * f.s) + clipped_reach + 1.0;
    const double hy = std::hypot(e.a * f.s, e.b * f.c) + clipped_reach + 1.0;
    const auto r0 = static_cast<std::int32_t>(std::max(0.0, std::floor(e.cy - hy)));
    const auto r1 = static_cast<std::int32_t>(std::min(img.rows - 1.0, std::ceil(e.cy + hy)));
    const auto c0 = static_cast<std::int32_t>(std::max(0.0, std::floor(e.cx - hx)));
    const auto c1 = static_cast<std::int32_t>(std::min(img.cols - 1.0, std::ceil(e.cx + hx)));
    std::vector<sample> near;
    for (std::int32_t r = r0; r <= r1; ++r)
        for (std::int32_t c = c0; c <= c1; ++c) {
            const double u = f.along(c, r), v = f.across(c, r);
            // The ellipse grown or shrunk by q lies at least |q - 1| b from
            // the curve.
            const double q = std::sqrt((u / e.a) * (u / e.a) + (v / e.b) * (v / e.b));
            if (std::fabs(q - 1.0) * e.b > clipped_reach)
                continue;
            const double d = side.side * signed_distance(e, c, r);
            if (d < -innermost_fitted || d > clipped_reach)
                continue;
            const double level = pixel_at(img, r, c);
            near.push_back({d, side.high ? level : top_level - level});
        }

    std::vector<double> beyond;
    for (const sample& s : near)
        if (s.d >= level_from)
            beyond.push_back(s.level);
    if (beyond.size() < 8)
        return std::nullopt;
    const auto middle = beyond.begin() + static_cast<std::ptrdiff_t>(beyond.size() / 2);
    std::nth_element(beyond.begin(), middle, beyond.end());
    const double level = *middle;
    const double range = top_level - level;
    if (range < std::max(least_clipped_range, least_clipped_contrast * noise))
        return std::nullopt;

    std::vector<sample> fitted;
    for (const sample& s : near)
        if (s.level < top_level - clip_margin - 0.5)
            fitted.push_back(s);
    if (fitted.size() < 12)
        return std::nullopt;

    step_fit best{0.0, 0.0, 0.0, INFINITY};
    for (const double start : {1.2, 2.0, 2.8}) {
        const step_fit trial = fit_step(fitted, level, range, 0.0, start * range);
        if (trial.cost < best.cost)
            best = trial;
    }
    if (!(std::fabs(best.x0) <= most_clipped_offset && best.height <= most_clipped_step * range &&
          best.blur >= least_clipped_blur && best.blur <= most_clipped_blur))
        return std::nullopt;
    // The blur draws a convex edge's half level in towards its centre of
    // curvature by about s^2 / (2 r): at the mean curvature, 2 pi over the
    // perimeter, the step's edge lies that much further out.
    const double inward = best.blur * best.blur * std::numbers::pi / perimeter(e);
    return clipped_step{side.side * best.x0 + inward, best.height, best.blur};
}

void correct_clipped(std::span<evidence_row> rows, ellipse_pairs::image_view img, double noise) {
    for (evidence_row& r : rows) {
        ellipse_pairs::found_ellipse& f = r.row;
        const ellipse e{f.cx, f.cy, f.a, f.b, f.angle_deg * std::numbers::pi / 180.0};
        const auto step = measure_clipped_step(img, e, noise);
        if (!step || f.b + step->offset < least_semi_minor)
            continue;
        f.a += step->offset;
        f.b += step->offset;
        f.area = area(ellipse{f.cx, f.cy, f.a, f.b, e.theta});
    }
}

}  // namespace finder
