#include "geometry/top_member.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double unit_f = 0x1p-24;  // half an ulp of 1 in single precision
constexpr double unit_d = 0x1p-53;  // in double

// Model predictions are run to this many steps at most; beyond, and for a
// first lambda outside [2^-100, 2^100], the plain loop decides (the
// sequence then could leave the normal range, where the model's steps and
// the quotients' rounding no longer behave).
constexpr std::int64_t longest_prediction = 200000;

float area_at(const conic_family& f, float lambda) { return area(family_member(f, lambda)); }

// The squares' decision for limit_test on eight members: bit i of the
// result is set where member i is above the limit, and bit i of undecided
// where the squares leave it to area(). The margin is twice the relative
// error of |k| and a little (the sides are squares; (1 + e)^2 <= 1 + 2.25 e
// for e <= 1/4), plus the roundings in double here and in area(); it is
// multiplied through by |h - F g| rather than divided.
using decision = top_search_scratch::decision_bits;

decision decide_plain(const conic_family& f, const float* lambda, double threshold_sq) {
    constexpr double pi_sq = 3.141592653589793 * 3.141592653589793;
    decision d{0, 0};
    for (unsigned i = 0; i < 8; ++i) {
        const conic_coeffs c = family_member(f, lambda[i]);
        const float g = c.A * c.C - c.B * c.B;
        const float h = ((c.A * c.E) * c.E - ((c.B + c.B) * c.E) * c.D) + (c.C * c.D) * c.D;
        const double gd = static_cast<double>(g), hd = static_cast<double>(h);
        const double num = hd - static_cast<double>(c.F) * gd;
        const double lhs = pi_sq * (num * num) * std::fabs(num);
        const double rhs = threshold_sq * (gd * gd * gd);
        const double an = std::fabs(num);
        const double margin = 2.3 * 0x1p-24 * (std::fabs(hd) + an) + 0x1p-44 * an;
        const bool sound = gd > 0.0 && an > 0.0 && margin < 0.5 * an;
        if (sound && lhs > rhs * an + rhs * margin)
            d.above |= 1u << i;
        else if (!(sound && lhs < rhs * an - rhs * margin))
            d.undecided |= 1u << i;
    }
    return d;
}

// c0 + half c1 in double, rounded to single, for the eight halves in two
// vectors (family_member's E and D; B is b0 - half b1, the same as b0 +
// half (-b1) since negation is exact).
[[gnu::target("avx2")]] inline __m256 half_coefficient(__m256d half_lo, __m256d half_hi, double c0,
                                                       double c1) {
    const __m256d w = _mm256_set1_pd(c1), z = _mm256_set1_pd(c0);
    const __m256d lo = _mm256_add_pd(z, _mm256_mul_pd(half_lo, w));
    const __m256d hi = _mm256_add_pd(z, _mm256_mul_pd(half_hi, w));
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}

[[gnu::target("avx2")]] decision decide_avx2(const conic_family& f, const float* lambda,
                                             double threshold_sq) {
    const __m256 l = _mm256_loadu_ps(lambda);
    const __m256 A = _mm256_sub_ps(_mm256_set1_ps(f.aa), _mm256_mul_ps(l, _mm256_set1_ps(f.nxx)));
    const __m256 C = _mm256_sub_ps(_mm256_set1_ps(f.bb), _mm256_mul_ps(l, _mm256_set1_ps(f.nyy)));
    const __m256 F =
        _mm256_sub_ps(_mm256_set1_ps(f.cc),
                      _mm256_mul_ps(_mm256_mul_ps(l, _mm256_set1_ps(f.k1)), _mm256_set1_ps(f.k2)));
    // The half coefficients in double, four lanes at a time.
    const __m256d half_lo =
        _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(l)), _mm256_set1_pd(0.5));
    const __m256d half_hi =
        _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(l, 1)), _mm256_set1_pd(0.5));
    const __m256 E = half_coefficient(half_lo, half_hi, f.e0, f.e1);
    const __m256 D = half_coefficient(half_lo, half_hi, f.d0, f.d1);
    const __m256 B = half_coefficient(half_lo, half_hi, f.b0, -f.b1);
    const __m256 g = _mm256_sub_ps(_mm256_mul_ps(A, C), _mm256_mul_ps(B, B));
    const __m256 h =
        _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(A, E), E),
                                    _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(B, B), E), D)),
                      _mm256_mul_ps(_mm256_mul_ps(C, D), D));
    decision d{0, 0};
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (int part = 0; part < 2; ++part) {
        const __m256d gd =
            _mm256_cvtps_pd(part == 0 ? _mm256_castps256_ps128(g) : _mm256_extractf128_ps(g, 1));
        const __m256d hd =
            _mm256_cvtps_pd(part == 0 ? _mm256_castps256_ps128(h) : _mm256_extractf128_ps(h, 1));
        const __m256d Fd =
            _mm256_cvtps_pd(part == 0 ? _mm256_castps256_ps128(F) : _mm256_extractf128_ps(F, 1));
        const __m256d num = _mm256_sub_pd(hd, _mm256_mul_pd(Fd, gd));
        const __m256d an = _mm256_andnot_pd(sign, num);
        const __m256d lhs =
            _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(3.141592653589793 * 3.141592653589793),
                                        _mm256_mul_pd(num, num)),
                          an);
        const __m256d rhs =
            _mm256_mul_pd(_mm256_set1_pd(threshold_sq), _mm256_mul_pd(_mm256_mul_pd(gd, gd), gd));
        const __m256d margin =
            _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(2.3 * 0x1p-24),
                                        _mm256_add_pd(_mm256_andnot_pd(sign, hd), an)),
                          _mm256_mul_pd(_mm256_set1_pd(0x1p-44), an));
        const __m256d rhs_an = _mm256_mul_pd(rhs, an), rhs_margin = _mm256_mul_pd(rhs, margin);
        const __m256d sound = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(gd, _mm256_setzero_pd(), _CMP_GT_OQ),
                          _mm256_cmp_pd(an, _mm256_setzero_pd(), _CMP_GT_OQ)),
            _mm256_cmp_pd(margin, _mm256_mul_pd(_mm256_set1_pd(0.5), an), _CMP_LT_OQ));
        const __m256d yes =
            _mm256_and_pd(sound, _mm256_cmp_pd(lhs, _mm256_add_pd(rhs_an, rhs_margin), _CMP_GT_OQ));
        const __m256d no =
            _mm256_and_pd(sound, _mm256_cmp_pd(lhs, _mm256_sub_pd(rhs_an, rhs_margin), _CMP_LT_OQ));
        const unsigned y = static_cast<unsigned>(_mm256_movemask_pd(yes));
        const unsigned n = static_cast<unsigned>(_mm256_movemask_pd(no));
        d.above |= y << (4 * part);
        d.undecided |= (~(y | n) & 0xfu) << (4 * part);
    }
    return d;
}

// The test "area > limit" of the top-member search, for many members of one
// family, without the division and square roots of area(). With g, h and F
// exactly as area() forms them in single precision, the area is
// pi |k| / sqrt(g) with k = h / g - F rounded twice; here the real value
// pi |h - F g| / g^1.5 is compared with the threshold in squares,
//     pi^2 (h - F g)^2  against  T^2 g^3,
// and decides wherever the two sides differ by more than the rounding of k
// (a relative u (|h| + |h - F g|) / |h - F g|) and of the rest allow.
// Elsewhere (and for g <= 0, not a number, or k = 0) area() itself decides.
class limit_test {
public:
    explicit limit_test(double limit) : limit_(limit) {
        // (double)(float)x > limit exactly when x passes the midpoint
        // between the last float not above the limit and the next (the
        // midpoint itself is a tie, which the margin leaves to area()).
        usable_ = limit > 0.0 && limit < 1e30;
        if (!usable_)
            return;
        float above = static_cast<float>(limit);
        if (!(static_cast<double>(above) > limit))
            above = std::nextafter(above, std::numeric_limits<float>::infinity());
        const float below = std::nextafter(above, 0.0f);
        const double mid = 0.5 * (static_cast<double>(below) + static_cast<double>(above));
        threshold_sq_ = mid * mid;
    }

    // The squares' decision on eight members (all undecided when the limit
    // is not a positive finite number).
    decision decide(const conic_family& f, const float* lambda) const {
        return usable_ ? decide_(f, lambda, threshold_sq_) : decision{0, 0xffu};
    }

    // (double)area(member(lambda)) > limit for member j of a decision.
    bool above(const conic_family& f, float lambda, const decision& d, std::size_t j) const {
        if ((d.undecided >> j) & 1u)
            return static_cast<double>(area_at(f, lambda)) > limit_;
        return ((d.above >> j) & 1u) != 0;
    }

private:
    double limit_;
    bool usable_ = false;
    double threshold_sq_ = 0.0;
    decision (*decide_)(const conic_family&, const float*,
                        double) = __builtin_cpu_supports("avx2") ? decide_avx2 : decide_plain;
};

// What one batch's searches did, for top_search_counts.
struct search_tally {
    std::int64_t at_first = 0, certified = 0, near = 0, no_model = 0, no_bound = 0, failed = 0;
    std::int64_t evaluations = 0, steps = 0;
};

// to[i] = next_top_lambda(from[i]) for every i < n.
[[gnu::target_clones("avx2", "default")]] void next_lambdas(const float* __restrict from,
                                                            float* __restrict to, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        to[i] = static_cast<float>(static_cast<double>(from[i]) / 1.001);
}

// x[i] = next_top_lambda applied `steps` times, for every i < n; the lanes
// are independent, so the compiler runs several of the long-latency
// divisions at once.
[[gnu::target_clones("avx2", "default")]] void advance_lambdas(float* __restrict x, std::size_t n,
                                                               std::int64_t steps) {
    for (std::int64_t s = 0; s < steps; ++s)
        for (std::size_t i = 0; i < n; ++i)
            x[i] = static_cast<float>(static_cast<double>(x[i]) / 1.001);
}

// The quadratic part's determinant g(l) = (aa - l nxx)(bb - l nyy) - (b0 - l b1 / 2)^2
// of the exact members, as g2 l^2 + g1 l + g0. Every product is of two
// single-precision values and so exact in double; only the sums round.
struct quadratic {
    double g2, g1, g0;
    double at(double l) const { return (g2 * l + g1) * l + g0; }
    double magnitude(double l) const {
        return (std::fabs(g2) * l + std::fabs(g1)) * l + std::fabs(g0);
    }
};

quadratic determinant_of(const conic_family& f) {
    const double aa = static_cast<double>(f.aa), nxx = static_cast<double>(f.nxx),
                 bb = static_cast<double>(f.bb), nyy = static_cast<double>(f.nyy);
    return {nxx * nyy - 0.25 * (f.b1 * f.b1), f.b0 * f.b1 - (aa * nyy + bb * nxx),
            aa * bb - f.b0 * f.b0};
}

}  // namespace

float plain_top_lambda(const conic_family& f, float lambda_0, double area_limit) {
    float lambda_top = lambda_0;
    while (static_cast<double>(area_at(f, lambda_top)) > area_limit) {
        const float smaller = next_top_lambda(lambda_top);
        if (smaller == lambda_top)
            break;
        lambda_top = smaller;
    }
    return lambda_top;
}

namespace {

// predict_top_step in three parts, so that many predictions can run their
// Newton steps side by side: the set-up, one step, and the answer from the
// root.
using newton_state = top_search_scratch::newton_state;

newton_state start_prediction(const conic_family& f, float lambda_0, double area_0,
                              double area_limit) {
    // The exact family has g(l) = (w^2 / 4) l (l_max - l) and a 3 x 3
    // determinant proportional to l^2, so its area is
    // K sqrt(l) / (l_max - l)^1.5. With t = l / l_max, the area falls from
    // area_0 at t0 to the limit where t / (1 - t)^3 = s, s the value at t0
    // times (limit / area_0)^2.
    newton_state none{0.0, 0.0, 0.0, 0.0, false};
    const quadratic g = determinant_of(f);
    if (!(g.g2 < 0.0 && g.g1 > 0.0))
        return none;
    const double l_max = -g.g1 / g.g2;
    const double t0 = static_cast<double>(lambda_0) / l_max;
    if (!(t0 > 0.0 && t0 < 1.0))
        return none;
    const double r = area_limit / area_0;
    const double s = t0 / ((1.0 - t0) * (1.0 - t0) * (1.0 - t0)) * (r * r);
    return {l_max, t0, s, t0, true};
}

// Newton on psi(t) = t - s (1 - t)^3, increasing and concave: the first
// step from t0 lands left of the root, and from there the steps climb to
// it. Returns false once the step is small enough.
bool newton_step(newton_state& n) {
    double t = n.t;
    const double v = 1.0 - t;
    const double step = (t - n.s * v * v * v) / (1.0 + 3.0 * n.s * v * v);
    t -= step;
    if (!(t > 0.0))
        t = 0.5 * (t + step);  // keep t positive: halve the way back
    n.t = t;
    // 1e-8 of t is a hundred thousandth of a step: far finer than the
    // rounding up to whole steps needs.
    return !(std::fabs(step) <= 1e-8 * t);
}

constexpr int newton_steps = 40;

top_prediction finish_prediction(const newton_state& st) {
    top_prediction none;
    const double t = st.t;
    const double n = std::log(st.t0 / t) / std::log(1.001);
    if (!(n >= 0.0 && n < static_cast<double>(longest_prediction)))
        return none;
    // d ln(area) / d ln(l) = 1/2 + 3/2 t / (1 - t), times ln(1.001) a step.
    return {static_cast<std::int64_t>(std::ceil(n)), std::log(1.001) * (0.5 + 1.5 * t / (1.0 - t)),
            static_cast<float>(t * st.l_max)};
}

}  // namespace

top_prediction predict_top_step(const conic_family& f, float lambda_0, double area_0,
                                double area_limit) {
    newton_state st = start_prediction(f, lambda_0, area_0, area_limit);
    if (!st.live)
        return top_prediction{};
    for (int i = 0; i < newton_steps && newton_step(st); ++i) {
    }
    return finish_prediction(st);
}

double area_error_bound(const conic_family& f, float lambda_lo, float lambda_hi, double area_floor,
                        double rho_max) {
    constexpr double none = std::numeric_limits<double>::infinity();
    const double lo = static_cast<double>(lambda_lo), hi = static_cast<double>(lambda_hi);
    if (!(lo > 0.0 && lo <= hi && area_floor > 0.0 && std::isfinite(hi)))
        return none;
    const double u = unit_f;
    // Magnitudes over the interval: each coefficient is linear in lambda,
    // so its largest magnitude is at an end; the rounded coefficients differ
    // by at most their error, added below.
    const double k12 = static_cast<double>(f.k1) * static_cast<double>(f.k2);
    auto largest = [lo, hi](double c0, double c1) {
        return std::max(std::fabs(c0 + lo * c1), std::fabs(c0 + hi * c1)) * (1.0 + 4.0 * unit_d);
    };
    const double half = 0.5 * hi;
    // Rounding errors of the single-precision member coefficients: a
    // product and a difference for A and C, two products and a difference
    // for F, and for E, D and B a double sum rounded to single.
    const double eA =
        1.01 * u *
        (std::fabs(static_cast<double>(f.aa)) + 2.0 * hi * std::fabs(static_cast<double>(f.nxx)));
    const double eC =
        1.01 * u *
        (std::fabs(static_cast<double>(f.bb)) + 2.0 * hi * std::fabs(static_cast<double>(f.nyy)));
    const double eF = 1.01 * u * (std::fabs(static_cast<double>(f.cc)) + 3.0 * hi * std::fabs(k12));
    const double eE = 1.02 * u * (std::fabs(f.e0) + half * std::fabs(f.e1));
    const double eD = 1.02 * u * (std::fabs(f.d0) + half * std::fabs(f.d1));
    const double eB = 1.02 * u * (std::fabs(f.b0) + half * std::fabs(f.b1));
    const double A = largest(static_cast<double>(f.aa), -static_cast<double>(f.nxx)) + eA;
    const double C = largest(static_cast<double>(f.bb), -static_cast<double>(f.nyy)) + eC;
    const double F = largest(static_cast<double>(f.cc), -k12) + eF;
    const double E = largest(f.e0, 0.5 * f.e1) + eE;
    const double D = largest(f.d0, 0.5 * f.d1) + eD;
    const double B = largest(f.b0, -0.5 * f.b1) + eB;

    // The exact determinant's least value over [lo, hi], less its own
    // rounding in double.
    const quadratic g = determinant_of(f);
    double g_min = std::min(g.at(lo), g.at(hi));
    if (g.g2 > 0.0) {
        const double vertex = -g.g1 / (2.0 * g.g2);
        if (vertex > lo && vertex < hi)
            g_min = std::min(g_min, g.at(vertex));
    }
    g_min -= 16.0 * unit_d * g.magnitude(hi);
    if (!(g_min > 0.0))
        return none;

    // g = A C - B^2 in single precision: three roundings and the
    // coefficients' errors.
    const double e_g = A * eC + C * eA + 2.01 * B * eB + 2.01 * u * (A * C + B * B);
    const double g_lo = g_min - e_g;
    if (!(g_lo > 0.0))
        return none;
    // h = (A E) E - ((B + B) E) D + (C D) D: two roundings per term, two
    // for the sums, and the coefficients' errors.
    const double H = A * E * E + 2.0 * B * E * D + C * D * D;
    const double e_h = 1.01 * (4.05 * u * H + E * E * eA + D * D * eC + 2.0 * (A * E + B * D) * eE +
                               2.0 * (C * D + B * E) * eD + 2.0 * E * D * eB);
    // q = h / g and k = q - F. With |q| <= |k| + |F|, the error of k is
    //   e_h / g_lo + (|k| + F) (e_g / g_lo + u) + e_F + u |k|,
    // so relative to |k| at most the rho_k below. |k| from below through
    // the area: the exact area grows with lambda, so over the interval it
    // is at least its value at lo, at least area_floor / (1 + rho) there
    // (rho <= rho_max is required below), and |k| = area sqrt(g) / pi.
    constexpr double pi_d = 3.141592653589793;
    const double k_min = area_floor * std::sqrt(g_min) / ((1.0 + rho_max) * pi_d);
    const double rho_k =
        1.01 * ((e_h / g_lo + F * (e_g / g_lo + u) + eF) / k_min + e_g / g_lo + 2.0 * u);
    // The relative error of the area pi |k| / sqrt(g): that of |k|, half
    // that of g (counted whole), the final roundings.
    const double rho = rho_k + e_g / g_min + u + 8.0 * unit_d;
    return rho <= rho_max ? rho : none;
}

bool areas_stay_above(const conic_family& f, float lambda_lo, float lambda_hi, double area_lo,
                      double area_limit) {
    if (!(area_lo > area_limit && std::isfinite(area_lo)))
        return false;
    const double rho = area_error_bound(f, lambda_lo, lambda_hi, area_limit, 0.1);
    return area_lo * (1.0 - rho) / (1.0 + rho) * (1.0 - 1e-12) > area_limit;
}

namespace {

// predict_top_step for the pairs i in `pairs`, into predictions[i]: the same
// steps, each round of Newton steps taken for every prediction still
// running, so that their divisions overlap instead of waiting on one
// another.
void predict_top_steps(std::span<const conic_family> families, std::span<const float> lambda_0,
                       std::span<const double> area_0, double area_limit,
                       std::span<const std::uint32_t> pairs, top_search_scratch& scratch) {
    std::vector<newton_state>& states = scratch.newton;
    std::vector<std::uint32_t>& live = scratch.live;
    states.resize(families.size());
    live.clear();
    for (const std::uint32_t i : pairs) {
        states[i] = start_prediction(families[i], lambda_0[i], area_0[i], area_limit);
        if (states[i].live)
            live.push_back(i);
        else
            scratch.predictions[i] = top_prediction{};
    }
    std::vector<std::uint32_t>& running = scratch.running;
    running = live;
    for (int round = 0; round < newton_steps && !running.empty(); ++round) {
        std::size_t kept = 0;
        for (const std::uint32_t i : running) {
            running[kept] = i;
            kept += newton_step(states[i]) ? 1 : 0;
        }
        running.resize(kept);
    }
    for (const std::uint32_t i : live)
        scratch.predictions[i] = finish_prediction(states[i]);
}

// The plain loop for many pairs at once. Each scan lane continues from a
// lambda (at step `step`) whose area is known to be above the limit. A round
// makes the next `chunk` lambdas of every lane (one vectorised pass per step
// over all lanes), decides their areas against the limit (eight at a time
// for each lane, independently of one another) and then, lane by lane, takes
// the first that ends the loop exactly as the loop would: a lambda that no
// longer changes, or an area not above the limit. A lane with a stop step
// leaves the scan there, still above the limit, for its certificate.
void scan_lanes(std::span<const conic_family> families, const limit_test& test,
                top_search_scratch& scratch, std::span<float> top, search_tally& tally) {
    constexpr std::int32_t chunk = 8;
    std::vector<top_search_scratch::scan_lane>& lanes = scratch.scanning;
    std::vector<float>& rows = scratch.rows;
    while (!lanes.empty()) {
        const std::size_t count = lanes.size();
        rows.resize((chunk + 1) * count);
        for (std::size_t l = 0; l < count; ++l)
            rows[l] = lanes[l].lambda;
        for (std::int32_t j = 1; j <= chunk; ++j)
            next_lambdas(rows.data() + static_cast<std::size_t>(j - 1) * count,
                         rows.data() + static_cast<std::size_t>(j) * count, count);
        tally.steps += chunk * static_cast<std::int64_t>(count);
        scratch.decisions.resize(count);
        for (std::size_t l = 0; l < count; ++l) {
            float lambda[chunk];
            for (std::int32_t j = 0; j < chunk; ++j)
                lambda[j] = rows[static_cast<std::size_t>(j + 1) * count + l];
            scratch.decisions[l] = test.decide(families[lanes[l].pair], lambda);
        }
        tally.evaluations += chunk * static_cast<std::int64_t>(count);
        std::size_t kept = 0;
        for (std::size_t l = 0; l < count; ++l) {
            top_search_scratch::scan_lane lane = lanes[l];
            float lambda[chunk + 1];
            for (std::int32_t j = 0; j <= chunk; ++j)
                lambda[j] = rows[static_cast<std::size_t>(j) * count + l];
            const std::uint32_t i = lane.pair;
            bool ended = false;
            for (std::int32_t j = 1; j <= chunk && !ended; ++j) {
                if (lambda[j] == lambda[j - 1]) {
                    top[i] = lambda[j - 1];
                    ended = true;
                } else if (!test.above(families[i], lambda[j], scratch.decisions[l],
                                       static_cast<std::size_t>(j - 1))) {
                    top[i] = lambda[j];
                    ended = true;
                }
            }
            if (ended)
                continue;
            lane.lambda = lambda[chunk];
            lane.step += chunk;
            if (lane.stop > 0 && lane.step >= lane.stop) {
                top_search_scratch::certify_lane c = lane.plan;
                c.step = lane.step;
                c.lambda = lane.lambda;
                scratch.certifying.push_back(c);
            } else
                lanes[kept++] = lane;
        }
        lanes.resize(kept);
    }
}

// The certificates: each lane's sequence run from its lambda (at step
// `step`) to the step `start` (all lanes at once, the shortest first), then
// the certificate on the area there, then the first lambda of the following
// steps whose area is not above the limit, made and decided eight steps at a
// time. A failed certificate, or no end within the window, hands the lane to
// the scan.
void certify_lanes(std::span<const conic_family> families, const limit_test& test,
                   double area_limit, top_search_scratch& scratch, std::span<float> top,
                   search_tally& tally) {
    constexpr std::int32_t chunk = 8;
    constexpr std::int32_t blocks = top_search_scratch::window / chunk;
    std::vector<top_search_scratch::certify_lane>& lanes = scratch.certifying;
    std::sort(lanes.begin(), lanes.end(),
              [](const auto& a, const auto& b) { return a.start - a.step < b.start - b.step; });
    const std::size_t count = lanes.size();
    std::vector<float>& rows = scratch.rows;
    rows.resize((top_search_scratch::window + 1) * count);
    float* first = rows.data();
    for (std::size_t l = 0; l < count; ++l)
        first[l] = lanes[l].lambda;
    std::int32_t done = 0;
    for (std::size_t l = 0; l < count; ++l) {
        const std::int32_t to_run = lanes[l].start - lanes[l].step;
        if (to_run > done) {
            advance_lambdas(first + l, count - l, to_run - done);
            done = to_run;
        }
        tally.steps += to_run;
    }
    // The first block of the window for every lane; later blocks only for
    // the lanes that need them.
    for (std::int32_t j = 1; j <= chunk; ++j)
        next_lambdas(first + static_cast<std::size_t>(j - 1) * count,
                     first + static_cast<std::size_t>(j) * count, count);
    tally.steps += chunk * static_cast<std::int64_t>(count);
    for (std::size_t l = 0; l < count; ++l) {
        const top_search_scratch::certify_lane& lane = lanes[l];
        const std::uint32_t i = lane.pair;
        const conic_family& f = families[i];
        float lambda[chunk + 1];
        for (std::int32_t j = 0; j <= chunk; ++j)
            lambda[j] = first[static_cast<std::size_t>(j) * count + l];
        // The certificate needs the area itself at its first lambda, which
        // must lie within the bound's interval (and, at a checkpoint, reach
        // the floor the bound assumed).
        ++tally.evaluations;
        const double a = static_cast<double>(area_at(f, lambda[0]));
        const bool trusted = lambda[0] >= lane.floor_lambda && lambda[0] >= 0x1p-120f &&
                             a >= lane.area_floor &&
                             a * (1.0 - lane.rho) / (1.0 + lane.rho) * (1.0 - 1e-12) > area_limit;
        if (!trusted) {
            ++tally.failed;
            scratch.scanning.push_back({i, lane.step, lane.lambda, 0, {}});
            continue;
        }
        if (lane.next_start > 0) {
            // A checkpoint passed: every step up to here is above the limit;
            // the lane goes on to its certificate proper.
            scratch.next_certifying.push_back({i, lane.start, lambda[0], lane.next_start,
                                               lane.next_floor_lambda, lane.next_rho, 0.0, 0, 0.0f,
                                               0.0});
            continue;
        }
        ++tally.certified;
        bool ended = false;
        for (std::int32_t b = 0; b < blocks && !ended; ++b) {
            if (b > 0) {
                lambda[0] = lambda[chunk];
                for (std::int32_t j = 1; j <= chunk; ++j)
                    lambda[j] = next_top_lambda(lambda[j - 1]);
                tally.steps += chunk;
            }
            const decision d = test.decide(f, lambda + 1);
            tally.evaluations += chunk;
            for (std::int32_t j = 1; j <= chunk && !ended; ++j)
                if (!test.above(f, lambda[j], d, static_cast<std::size_t>(j - 1))) {
                    top[i] = lambda[j];
                    ended = true;
                }
        }
        if (!ended)
            scratch.scanning.push_back(
                {i, lane.start + top_search_scratch::window, lambda[chunk], 0, {}});
    }
    lanes.clear();
    std::swap(lanes, scratch.next_certifying);
}

}  // namespace

void top_member_lambdas(std::span<const conic_family> families, std::span<const float> lambda_0,
                        double area_limit, std::span<float> top, top_search_scratch& scratch,
                        top_search_counts* counts) {
    constexpr std::int32_t window = top_search_scratch::window;
    const std::size_t n = families.size();
    scratch.scanning.clear();
    scratch.certifying.clear();
    const limit_test test(area_limit);
    search_tally tally;
    // 1. The first member's area; 2. the prediction, and how far before it
    // the certificate must start: the area must exceed the limit there by
    // the factor (1 + rho) / (1 - rho), which the model's fall per step
    // turns into a number of steps, with room to spare. The bound must hold
    // from a little below the predicted lambda up to the first lambda not
    // evaluated exactly. Near lambda_max the quadratic part may be too near
    // singular for a bound (a rounded area there can even be not a number,
    // which stops the plain loop): the first steps are then scanned, and the
    // bound taken from the step after.
    auto in_model_range = [](float l0) {
        return l0 >= 0x1p-100f && l0 <= 0x1p100f;
    };
    scratch.first_area.resize(n);
    scratch.predicted.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const double a0 = static_cast<double>(area_at(families[i], lambda_0[i]));
        scratch.first_area[i] = a0;
        ++tally.evaluations;
        top[i] = lambda_0[i];
        if (a0 > area_limit && in_model_range(lambda_0[i]))
            scratch.predicted.push_back(static_cast<std::uint32_t>(i));
    }
    scratch.predictions.resize(n);
    predict_top_steps(families, lambda_0, scratch.first_area, area_limit, scratch.predicted,
                      scratch);
    // The first bound each certificate plan tries (below the prediction up
    // to lambda_0), for all pairs in one loop, whose iterations overlap.
    scratch.first_bound.resize(n);
    for (const std::uint32_t i : scratch.predicted) {
        const top_prediction& p = scratch.predictions[i];
        if (p.step >= 12)
            scratch.first_bound[i] =
                area_error_bound(families[i], p.lambda * 0.99f, lambda_0[i], area_limit);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const conic_family& f = families[i];
        const float l0 = lambda_0[i];
        const double a0 = scratch.first_area[i];
        if (!(a0 > area_limit)) {
            ++tally.at_first;
            continue;
        }
        const auto pair = static_cast<std::uint32_t>(i);
        const top_prediction p = in_model_range(l0) ? scratch.predictions[i] : top_prediction{};
        if (p.step < 12) {
            ++(p.step < 0 ? tally.no_model : tally.near);
            scratch.scanning.push_back({pair, 0, l0, 0, {}});
            continue;
        }
        // The bound from a little below the predicted lambda up to the first
        // lambda not evaluated exactly; or, where that bound is too loose
        // (near lambda_max it grows), two: one from the checkpoint where the
        // model's area is twice the limit up, which may be looser since the
        // areas there are far above the limit, and one from below the
        // prediction up to the checkpoint.
        using certify_lane = top_search_scratch::certify_lane;
        const float floor_lambda = p.lambda * 0.99f;
        // The checkpoints' predictions (where the model's area is 2, 8 or 32
        // times the limit), made when first needed.
        constexpr double factors[] = {2.0, 8.0, 32.0};
        top_prediction checkpoint[3];
        bool predicted[3] = {false, false, false};
        auto checkpoint_at = [&](int c) -> const top_prediction& {
            if (!predicted[c])
                checkpoint[c] = predict_top_step(f, l0, a0, factors[c] * area_limit);
            predicted[c] = true;
            return checkpoint[c];
        };
        auto steps_back = [&](double rho) {
            return 1.5 * std::log((1.0 + rho) / (1.0 - rho)) / p.log_step + 2.0;
        };
        bool planned = false;
        for (const std::int32_t prefix : {0, 8, 32, 128}) {
            if (prefix + 8 >= p.step)
                break;
            // Above lambda_0 / 1.001^prefix by more than the quotients'
            // rounding drift (below 2^-24 a step), so above every later
            // lambda of the sequence.
            const float ceiling = prefix == 0
                                      ? l0
                                      : static_cast<float>(static_cast<double>(l0) *
                                                           std::pow(1.001, -prefix) * 1.0001);
            certify_lane plan{pair, 0, l0, 0, floor_lambda, 0.0, 0.0, 0, 0.0f, 0.0};
            const double rho = prefix == 0 ? scratch.first_bound[i]
                                           : area_error_bound(f, floor_lambda, ceiling, area_limit);
            bool found = false;
            if (steps_back(rho) < window - 8) {
                plan.rho = rho;
                plan.start = static_cast<std::int32_t>(std::max<std::int64_t>(
                    prefix + 1, p.step - static_cast<std::int64_t>(steps_back(rho))));
                found = true;
            }
            for (int c = 0; c < 3 && !found; ++c) {
                const top_prediction& cp = checkpoint_at(c);
                if (cp.step <= prefix)
                    break;
                // The checkpoint's lambda lies within a step of the model's;
                // its area must reach 90% of the model's, which the bound
                // above it assumes.
                const float mid_hi = cp.lambda * 1.0001f;
                const float mid_lo = cp.lambda * 0.998f;
                const double floor_area = 0.9 * factors[c] * area_limit;
                const double rho_low = area_error_bound(f, floor_lambda, mid_hi, area_limit);
                const double rho_high = area_error_bound(f, mid_lo, ceiling, floor_area, 0.25);
                if (!(steps_back(rho_low) < window - 8 && std::isfinite(rho_high)))
                    continue;
                const auto start = std::max<std::int64_t>(
                    cp.step + 1, p.step - static_cast<std::int64_t>(steps_back(rho_low)));
                plan = {pair,         0,        l0,         static_cast<std::int32_t>(cp.step),
                        mid_lo,       rho_high, floor_area, static_cast<std::int32_t>(start),
                        floor_lambda, rho_low};
                found = true;
            }
            if (!found)
                continue;
            if (prefix == 0)
                scratch.certifying.push_back(plan);
            else
                scratch.scanning.push_back({pair, 0, l0, prefix, plan});
            planned = true;
            break;
        }
        if (!planned) {
            ++tally.no_bound;
            scratch.scanning.push_back({pair, 0, l0, 0, {}});
        }
    }
    // 3. The scans (to their end, or to their certificate), 4. the
    // certificates, 5. the scans of whatever a certificate left.
    scan_lanes(families, test, scratch, top, tally);
    certify_lanes(families, test, area_limit, scratch, top, tally);  // checkpoints and single ones
    certify_lanes(families, test, area_limit, scratch, top, tally);  // those past a checkpoint
    scan_lanes(families, test, scratch, top, tally);
    if (counts != nullptr) {
        counts->pairs += static_cast<std::int64_t>(n);
        counts->at_first += tally.at_first;
        counts->certified += tally.certified;
        counts->plain += tally.near + tally.no_model + tally.no_bound + tally.failed;
        counts->plain_near += tally.near;
        counts->plain_model += tally.no_model;
        counts->plain_bound += tally.no_bound;
        counts->plain_check += tally.failed;
        counts->evaluations += tally.evaluations;
        counts->steps += tally.steps;
    }
}
