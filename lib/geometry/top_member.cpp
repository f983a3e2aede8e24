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

// g and h of eight members, as area() forms them.
struct squares8 {
    __m256 g, h;
};

[[gnu::target("avx2"), gnu::always_inline]] inline squares8 squares_of(__m256 A, __m256 C, __m256 E,
                                                                       __m256 D, __m256 B) {
    return {_mm256_sub_ps(_mm256_mul_ps(A, C), _mm256_mul_ps(B, B)),
            _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(A, E), E),
                                        _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(B, B), E), D)),
                          _mm256_mul_ps(_mm256_mul_ps(C, D), D))};
}

// The squares' decision on eight members from their g, h and F.
[[gnu::target("avx2"), gnu::always_inline]] inline decision decide_squares_avx2(
    __m256 g, __m256 h, __m256 F, double threshold_sq) {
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
    const squares8 q = squares_of(A, C, E, D, B);
    return decide_squares_avx2(q.g, q.h, F, threshold_sq);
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

    double limit() const { return limit_; }
    bool usable() const { return usable_; }
    double threshold_sq() const { return threshold_sq_; }

private:
    double limit_;
    bool usable_ = false;
    double threshold_sq_ = 0.0;
    decision (*decide_)(const conic_family&, const float*,
                        double) = __builtin_cpu_supports("avx2") ? decide_avx2 : decide_plain;
};

// What one batch's searches did, for top_search_counts.
struct search_tally {
    std::int64_t scanned = 0;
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

// The scan of the first steps: the plain loop for each pair, from lambda_0
// (area first, then a step, as plain_top_lambda goes), for at most `most`
// steps. A pair that ends within them has its top lambda in top; the others
// are listed in `left` with the lambda they reached, whose area is above
// the limit (plain_top_lambda from there gives the pair's answer).
void scan_pairs_plain(std::span<const conic_family> families, std::span<const float> lambda_0,
                      const limit_test& test, std::int32_t most, std::span<float> top,
                      std::vector<top_search_scratch::left_pair>& left, search_tally& tally) {
    for (std::size_t i = 0; i < families.size(); ++i) {
        const conic_family& f = families[i];
        float lambda = lambda_0[i];
        bool ended = false;
        std::int32_t s = 0;
        for (;; ++s) {
            ++tally.evaluations;
            if (!(static_cast<double>(area_at(f, lambda)) > test.limit())) {
                ended = true;
                break;
            }
            if (s == most)
                break;
            const float smaller = next_top_lambda(lambda);
            ++tally.steps;
            if (smaller == lambda) {
                ended = true;
                break;
            }
            lambda = smaller;
        }
        if (ended) {
            top[i] = lambda;
            ++(s == 0 ? tally.at_first : tally.scanned);
        } else {
            left.push_back({static_cast<std::uint32_t>(i), lambda});
        }
    }
}

// Eight pairs' families side by side, field by field: lane q of each
// array holds the pair in lane q of the scan.
struct lane_families {
    alignas(32) float aa[8], nxx[8], bb[8], nyy[8], cc[8], k1[8], k2[8];
    alignas(32) double e0[8], e1[8], d0[8], d1[8], b0[8], b1[8];

    void put(std::size_t q, const conic_family& f) {
        aa[q] = f.aa;
        nxx[q] = f.nxx;
        bb[q] = f.bb;
        nyy[q] = f.nyy;
        cc[q] = f.cc;
        k1[q] = f.k1;
        k2[q] = f.k2;
        e0[q] = f.e0;
        e1[q] = f.e1;
        d0[q] = f.d0;
        d1[q] = f.d1;
        b0[q] = f.b0;
        b1[q] = f.b1;
    }
};

// The same fields in vectors, the doubles in a low and a high half.
struct family_lanes {
    __m256 aa, nxx, bb, nyy, cc, k1, k2;
    __m256d e0[2], e1[2], d0[2], d1[2], b0[2], b1[2];
};

[[gnu::target("avx2"), gnu::always_inline]] inline family_lanes load_lanes(const lane_families& l) {
    family_lanes v;
    v.aa = _mm256_load_ps(l.aa);
    v.nxx = _mm256_load_ps(l.nxx);
    v.bb = _mm256_load_ps(l.bb);
    v.nyy = _mm256_load_ps(l.nyy);
    v.cc = _mm256_load_ps(l.cc);
    v.k1 = _mm256_load_ps(l.k1);
    v.k2 = _mm256_load_ps(l.k2);
    for (int h = 0; h < 2; ++h) {
        v.e0[h] = _mm256_load_pd(l.e0 + 4 * h);
        v.e1[h] = _mm256_load_pd(l.e1 + 4 * h);
        v.d0[h] = _mm256_load_pd(l.d0 + 4 * h);
        v.d1[h] = _mm256_load_pd(l.d1 + 4 * h);
        v.b0[h] = _mm256_load_pd(l.b0 + 4 * h);
        v.b1[h] = _mm256_load_pd(l.b1 + 4 * h);
    }
    return v;
}

// next_top_lambda in every lane.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 next_lambda8(__m256 l) {
    const __m256d d = _mm256_set1_pd(1.001);
    const __m256d lo = _mm256_div_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(l)), d);
    const __m256d hi = _mm256_div_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(l, 1)), d);
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}

// The squares' test in single precision, ahead of the one in double. With
// N = h - F g (g, h and F as area() forms them) and S = |h| + |F g|, the
// float N_f = h - (F g) lies within 2.02 u S of N; so pi^2 N_f^2 lies
// within a relative 4.04 u S / |N| of pi^2 N^2, plus its own roundings,
// and T^2 g^3 in single within 4 u of its value; the double test's own
// margin is at most 2.3 u (S / |N| + 1). A factor 1 +- (32 u + 8 u q)
// between the two sides, q = S / |N_f| in single, therefore decides as the
// double test would, where 8 u q <= 1/8 (so that |N_f| is within an eighth
// of |N|). g within 2^+-40, |N_f| within 2^+-58 and T^2 within 2^+-2 keep
// every product in the normal range; elsewhere the double test decides.
struct single_squares {
    float t2;     // T^2 in single
    bool usable;  // T^2 within 2^+-2
};

single_squares single_squares_of(const limit_test& test) {
    const double t2 = test.threshold_sq();
    const bool usable = test.usable() && t2 >= 0x1p-2 && t2 <= 0x1p2;
    return {usable ? static_cast<float>(t2) : 0.0f, usable};
}

// The squares' decision on the member of each lane's family at its lambda
// (family_member's operations, lane by lane), for the lanes in `live`
// (the others' bits mean nothing).
[[gnu::target("avx2"), gnu::always_inline]] inline decision decide_lanes(
    const family_lanes& f, __m256 l, double threshold_sq, const single_squares& single,
    unsigned live) {
    const __m256 A = _mm256_sub_ps(f.aa, _mm256_mul_ps(l, f.nxx));
    const __m256 C = _mm256_sub_ps(f.bb, _mm256_mul_ps(l, f.nyy));
    const __m256 F = _mm256_sub_ps(f.cc, _mm256_mul_ps(_mm256_mul_ps(l, f.k1), f.k2));
    const __m256d half[2] = {
        _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(l)), _mm256_set1_pd(0.5)),
        _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(l, 1)), _mm256_set1_pd(0.5))};
    __m128 e[2], dd[2], b[2];
    for (int h = 0; h < 2; ++h) {
        e[h] = _mm256_cvtpd_ps(_mm256_add_pd(f.e0[h], _mm256_mul_pd(half[h], f.e1[h])));
        dd[h] = _mm256_cvtpd_ps(_mm256_add_pd(f.d0[h], _mm256_mul_pd(half[h], f.d1[h])));
        b[h] = _mm256_cvtpd_ps(_mm256_sub_pd(f.b0[h], _mm256_mul_pd(half[h], f.b1[h])));
    }
    const squares8 q = squares_of(A, C, _mm256_set_m128(e[1], e[0]), _mm256_set_m128(dd[1], dd[0]),
                                  _mm256_set_m128(b[1], b[0]));
    if (single.usable) {
        const __m256 sign = _mm256_set1_ps(-0.0f);
        const __m256 fg = _mm256_mul_ps(F, q.g);
        const __m256 num = _mm256_sub_ps(q.h, fg);
        const __m256 an = _mm256_andnot_ps(sign, num);
        const __m256 sum = _mm256_add_ps(_mm256_andnot_ps(sign, q.h), _mm256_andnot_ps(sign, fg));
        const __m256 q_s = _mm256_div_ps(sum, an);
        const __m256 in_range =
            _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(q.g, _mm256_set1_ps(0x1p-40f), _CMP_GE_OQ),
                                        _mm256_cmp_ps(q.g, _mm256_set1_ps(0x1p40f), _CMP_LE_OQ)),
                          _mm256_and_ps(_mm256_cmp_ps(an, _mm256_set1_ps(0x1p-58f), _CMP_GE_OQ),
                                        _mm256_cmp_ps(an, _mm256_set1_ps(0x1p58f), _CMP_LE_OQ)));
        const __m256 ok =
            _mm256_and_ps(in_range, _mm256_cmp_ps(q_s, _mm256_set1_ps(0x1p18f), _CMP_LE_OQ));
        const __m256 m =
            _mm256_add_ps(_mm256_set1_ps(0x1p-19f), _mm256_mul_ps(_mm256_set1_ps(0x1p-21f), q_s));
        const __m256 lhs =
            _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(pi * pi)), _mm256_mul_ps(num, num));
        const __m256 rhs =
            _mm256_mul_ps(_mm256_set1_ps(single.t2), _mm256_mul_ps(_mm256_mul_ps(q.g, q.g), q.g));
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 yes = _mm256_and_ps(
            ok, _mm256_cmp_ps(lhs, _mm256_mul_ps(rhs, _mm256_add_ps(one, m)), _CMP_GT_OQ));
        const __m256 no = _mm256_and_ps(
            ok, _mm256_cmp_ps(lhs, _mm256_mul_ps(rhs, _mm256_sub_ps(one, m)), _CMP_LT_OQ));
        const auto above = static_cast<unsigned>(_mm256_movemask_ps(yes));
        const auto below = static_cast<unsigned>(_mm256_movemask_ps(no));
        if (((above | below) & live) == live)
            return {above, ~(above | below) & 0xffu};
    }
    return decide_squares_avx2(q.g, q.h, F, threshold_sq);
}

// scan_pairs_plain's answers, eight pairs to a vector, one pair per lane.
// First the areas at lambda_0, eight pairs at a time; then the pairs above
// the limit there run in four vectors side by side, so that their chains
// of divisions overlap. A round takes every lane eight steps on and decides
// each member by the squares; then, lane by lane where a step may end the
// loop, the first step that does (a lambda that no longer changes, an area
// not above the limit, with area() where the squares leave it) ends that
// pair, and the lane takes the next pair, or once none is left the last
// busy lane's, so that the busy lanes stay together in the first vectors.
[[gnu::target("avx2")]] void scan_pairs_avx2(std::span<const conic_family> families,
                                             std::span<const float> lambda_0,
                                             const limit_test& test, std::int32_t most,
                                             std::span<float> top, top_search_scratch& scratch,
                                             search_tally& tally) {
    constexpr std::size_t groups = 4, lanes = 8 * groups;
    constexpr int rounds = 8;
    const std::size_t n = families.size();
    const double threshold_sq = test.threshold_sq();
    const bool squares = test.usable();
    const single_squares single = single_squares_of(test);
    std::vector<top_search_scratch::left_pair>& left = scratch.left;
    std::vector<std::uint32_t>& above = scratch.scan_queue;
    above.clear();
    lane_families fields[groups] = {};
    for (std::size_t p0 = 0; p0 < n; p0 += 8) {
        const std::size_t count = std::min<std::size_t>(8, n - p0);
        alignas(32) float l0[8];
        for (std::size_t q = 0; q < 8; ++q) {
            const std::size_t i = p0 + std::min(q, count - 1);
            fields[0].put(q, families[i]);
            l0[q] = lambda_0[i];
        }
        const decision d = squares ? decide_lanes(load_lanes(fields[0]), _mm256_load_ps(l0),
                                                  threshold_sq, single, (1u << count) - 1)
                                   : decision{0, 0xffu};
        tally.evaluations += static_cast<std::int64_t>(count);
        for (std::size_t q = 0; q < count; ++q) {
            const std::size_t i = p0 + q;
            const bool is_above =
                ((d.undecided >> q) & 1u) != 0
                    ? static_cast<double>(area_at(families[i], l0[q])) > test.limit()
                    : ((d.above >> q) & 1u) != 0;
            if (is_above && most > 0) {
                above.push_back(static_cast<std::uint32_t>(i));
            } else if (is_above) {
                left.push_back({static_cast<std::uint32_t>(i), l0[q]});
            } else {
                top[i] = l0[q];
                ++tally.at_first;
            }
        }
    }
    // Each lane's pair, its lambda (above the limit) and the divisions that
    // led to it.
    alignas(32) float lambda[lanes] = {};
    alignas(32) std::int32_t steps[lanes] = {};
    std::uint32_t pair[lanes] = {};
    std::uint64_t active = 0;  // a bit per lane
    std::size_t next = 0;
    auto fill = [&](std::size_t q) {
        const std::uint32_t i = above[next++];
        fields[q / 8].put(q % 8, families[i]);
        lambda[q] = lambda_0[i];
        pair[q] = i;
        steps[q] = 0;
        active |= std::uint64_t{1} << q;
    };
    auto move = [&](std::size_t from, std::size_t to) {
        fields[to / 8].put(to % 8, families[pair[from]]);
        lambda[to] = lambda[from];
        pair[to] = pair[from];
        steps[to] = steps[from];
        active = (active & ~(std::uint64_t{1} << from)) | (std::uint64_t{1} << to);
    };
    for (std::size_t q = 0; q < lanes && next < above.size(); ++q)
        fill(q);
    alignas(32) float row[groups][rounds + 1][8];
    unsigned stall[groups][rounds], doubt[groups][rounds], below[groups][rounds];
    while (active != 0) {
        const std::size_t used = (63 - static_cast<std::size_t>(__builtin_clzll(active))) / 8 + 1;
        __m256 l[groups];
        for (std::size_t g = 0; g < used; ++g) {
            l[g] = _mm256_load_ps(lambda + 8 * g);
            _mm256_store_ps(row[g][0], l[g]);
        }
        for (int r = 0; r < rounds; ++r) {
            for (std::size_t g = 0; g < used; ++g) {
                const __m256 next_l = next_lambda8(l[g]);
                stall[g][r] = static_cast<unsigned>(
                    _mm256_movemask_ps(_mm256_cmp_ps(next_l, l[g], _CMP_EQ_OQ)));
                const decision d =
                    squares ? decide_lanes(load_lanes(fields[g]), next_l, threshold_sq, single,
                                           static_cast<unsigned>(active >> (8 * g)) & 0xffu)
                            : decision{0, 0xffu};
                _mm256_store_ps(row[g][r + 1], next_l);
                doubt[g][r] = d.undecided;
                below[g][r] = ~(d.above | d.undecided) & 0xffu;
                l[g] = next_l;
            }
        }
        std::uint64_t freed = 0;
        for (std::size_t g = 0; g < used; ++g) {
            const unsigned live = static_cast<unsigned>(active >> (8 * g)) & 0xffu;
            if (live == 0)
                continue;
            unsigned attention = 0;
            for (int r = 0; r < rounds; ++r)
                attention |= stall[g][r] | doubt[g][r] | below[g][r];
            _mm256_store_ps(lambda + 8 * g, l[g]);
            // Divisions by the end of the round; the lanes that reach `most`
            // within it stop there.
            __m256i* at_steps = reinterpret_cast<__m256i*>(steps + 8 * g);
            const __m256i taken =
                _mm256_add_epi32(_mm256_load_si256(at_steps), _mm256_set1_epi32(rounds));
            _mm256_store_si256(at_steps, taken);
            attention |= static_cast<unsigned>(_mm256_movemask_ps(
                _mm256_castsi256_ps(_mm256_cmpgt_epi32(taken, _mm256_set1_epi32(most - 1)))));
            const auto count = static_cast<std::int64_t>(__builtin_popcount(live));
            tally.evaluations += rounds * count;
            tally.steps += rounds * count;
            for (unsigned need = live & attention; need != 0; need &= need - 1) {
                const auto lane = static_cast<std::size_t>(__builtin_ctz(need));
                const std::size_t q = 8 * g + lane;
                const unsigned bit = 1u << lane;
                // The steps in order, as the plain loop takes them: row[r + 1]
                // is the member after base + r + 1 divisions.
                const std::int32_t base = steps[q] - rounds;
                const std::uint32_t i = pair[q];
                for (int r = 0; r < rounds; ++r) {
                    if ((stall[g][r] & bit) != 0) {
                        top[i] = row[g][r][lane];
                    } else if ((below[g][r] & bit) != 0 ||
                               ((doubt[g][r] & bit) != 0 &&
                                !(static_cast<double>(area_at(families[i], row[g][r + 1][lane])) >
                                  test.limit()))) {
                        top[i] = row[g][r + 1][lane];
                    } else if (base + r + 1 == most) {
                        left.push_back({i, row[g][r + 1][lane]});
                        --tally.scanned;  // counted by the rest of the search
                    } else {
                        continue;
                    }
                    ++tally.scanned;
                    freed |= std::uint64_t{1} << q;
                    break;
                }
            }
        }
        active &= ~freed;
        for (; freed != 0; freed &= freed - 1) {
            const auto q = static_cast<std::size_t>(__builtin_ctzll(freed));
            if (next < above.size()) {
                fill(q);
            } else if (active != 0) {
                const auto last = static_cast<std::size_t>(63 - __builtin_clzll(active));
                if (last > q)
                    move(last, q);
            }
        }
    }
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

// Stages 1 to 5 of the search (top_member.h) for every pair.
void certified_lambdas(std::span<const conic_family> families, std::span<const float> lambda_0,
                       double area_limit, const limit_test& test, std::span<float> top,
                       top_search_scratch& scratch, search_tally& tally) {
    constexpr std::int32_t window = top_search_scratch::window;
    const std::size_t n = families.size();
    scratch.scanning.clear();
    scratch.certifying.clear();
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
}

}  // namespace

void top_member_lambdas(std::span<const conic_family> families, std::span<const float> lambda_0,
                        double area_limit, std::span<float> top, top_search_scratch& scratch,
                        top_search_counts* counts, top_search_form form) {
    const std::size_t n = families.size();
    const limit_test test(area_limit);
    search_tally tally;
    if (form.scan_steps > 0) {
        // 0. The scan; the pairs it leaves go through the rest of the
        // search from the lambda they reached, gathered together.
        std::vector<top_search_scratch::left_pair>& left = scratch.left;
        left.clear();
        if (form.vectors && __builtin_cpu_supports("avx2"))
            scan_pairs_avx2(families, lambda_0, test, form.scan_steps, top, scratch, tally);
        else
            scan_pairs_plain(families, lambda_0, test, form.scan_steps, top, left, tally);
        scratch.left_family.clear();
        scratch.left_lambda.clear();
        for (const top_search_scratch::left_pair& p : left) {
            scratch.left_family.push_back(families[p.pair]);
            scratch.left_lambda.push_back(p.lambda);
        }
        scratch.left_top.resize(left.size());
        certified_lambdas(scratch.left_family, scratch.left_lambda, area_limit, test,
                          scratch.left_top, scratch, tally);
        for (std::size_t k = 0; k < left.size(); ++k)
            top[left[k].pair] = scratch.left_top[k];
    } else {
        certified_lambdas(families, lambda_0, area_limit, test, top, scratch, tally);
    }
    if (counts != nullptr) {
        counts->pairs += static_cast<std::int64_t>(n);
        counts->scanned += tally.scanned;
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
