// The AVX2 forms of the row passes. Every function here carries the avx2
// target attribute and runs only after cpu_has_avx2(); the rest of the
// program keeps the baseline instruction set. Each vector operation is the
// IEEE operation the plain form performs on that pixel, in the same order:
// sums of products in double, no fused multiply-add (the attribute does not
// enable it, and -ffp-contract=off would keep it apart anyway), conversions
// rounding to nearest as the casts do.

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

#include "edges/gradient_math.h"
#include "edges/row_passes.h"

namespace {

[[gnu::target("avx2")]] inline __m256d bytes_to_doubles(const std::uint8_t* p) {
    std::int32_t four;
    std::memcpy(&four, p, sizeof four);
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four)));
}

[[gnu::target("avx2")]] inline void store_floats(float* out, __m256d v) {
    _mm_storeu_ps(out, _mm256_cvtpd_ps(v));
}

[[gnu::target("avx2")]] void smooth_avx2(const kernel& kern, const row_taps<std::uint8_t>& taps,
                                         std::size_t width, float* out) {
    const std::int32_t L = kern.length;
    std::size_t i = 0;
    for (; i + 8 <= width; i += 8) {
        const __m256d g0 = _mm256_set1_pd(kern.G[0]);
        __m256d acc0 = _mm256_mul_pd(bytes_to_doubles(taps.centre + i), g0);
        __m256d acc1 = _mm256_mul_pd(bytes_to_doubles(taps.centre + i + 4), g0);
        for (std::int32_t k = 1; k < L; ++k) {
            // The eight byte pairs added as 16-bit integers (at most 510),
            // then widened and converted: the integer sum of the plain form.
            const __m128i a = _mm_cvtepu8_epi16(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(taps.near[k] + i)));
            const __m128i b = _mm_cvtepu8_epi16(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(taps.far[k] + i)));
            const __m256i s = _mm256_cvtepu16_epi32(_mm_add_epi16(a, b));
            const __m256d w = _mm256_set1_pd(kern.G[k]);
            acc0 = _mm256_add_pd(acc0,
                                 _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(s)), w));
            acc1 = _mm256_add_pd(
                acc1, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(s, 1)), w));
        }
        store_floats(out + i, acc0);
        store_floats(out + i + 4, acc1);
    }
    for (; i < width; ++i) {
        double acc = static_cast<double>(taps.centre[i]) * kern.G[0];
        for (std::int32_t k = 1; k < L; ++k)
            acc += static_cast<double>(taps.near[k][i] + taps.far[k][i]) * kern.G[k];
        out[i] = static_cast<float>(acc);
    }
}

[[gnu::target("avx2")]] void smooth_widened_avx2(const kernel& kern, const row_taps<double>& taps,
                                                 std::size_t width, float* out) {
    const std::int32_t L = kern.length;
    std::size_t i = 0;
    // Sixteen pixels at a time: four independent chains of sums keep the
    // adder busy while each waits for its previous tap.
    for (; i + 16 <= width; i += 16) {
        const __m256d g0 = _mm256_set1_pd(kern.G[0]);
        __m256d acc[4];
        for (int j = 0; j < 4; ++j)
            acc[j] = _mm256_mul_pd(_mm256_loadu_pd(taps.centre + i + 4 * j), g0);
        for (std::int32_t k = 1; k < L; ++k) {
            const __m256d w = _mm256_set1_pd(kern.G[k]);
            const double* near = taps.near[k] + i;
            const double* far = taps.far[k] + i;
            for (int j = 0; j < 4; ++j)
                acc[j] =
                    _mm256_add_pd(acc[j], _mm256_mul_pd(_mm256_add_pd(_mm256_loadu_pd(near + 4 * j),
                                                                      _mm256_loadu_pd(far + 4 * j)),
                                                        w));
        }
        for (int j = 0; j < 4; ++j)
            store_floats(out + i + 4 * j, acc[j]);
    }
    for (; i + 8 <= width; i += 8) {
        const __m256d g0 = _mm256_set1_pd(kern.G[0]);
        __m256d acc0 = _mm256_mul_pd(_mm256_loadu_pd(taps.centre + i), g0);
        __m256d acc1 = _mm256_mul_pd(_mm256_loadu_pd(taps.centre + i + 4), g0);
        for (std::int32_t k = 1; k < L; ++k) {
            const __m256d w = _mm256_set1_pd(kern.G[k]);
            const __m256d s0 =
                _mm256_add_pd(_mm256_loadu_pd(taps.near[k] + i), _mm256_loadu_pd(taps.far[k] + i));
            const __m256d s1 = _mm256_add_pd(_mm256_loadu_pd(taps.near[k] + i + 4),
                                             _mm256_loadu_pd(taps.far[k] + i + 4));
            acc0 = _mm256_add_pd(acc0, _mm256_mul_pd(s0, w));
            acc1 = _mm256_add_pd(acc1, _mm256_mul_pd(s1, w));
        }
        store_floats(out + i, acc0);
        store_floats(out + i + 4, acc1);
    }
    for (; i < width; ++i) {
        double acc = taps.centre[i] * kern.G[0];
        for (std::int32_t k = 1; k < L; ++k)
            acc += (taps.near[k][i] + taps.far[k][i]) * kern.G[k];
        out[i] = static_cast<float>(acc);
    }
}

[[gnu::target("avx2")]] void widen_avx2(const std::uint8_t* bytes, std::size_t n, double* out) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm256_storeu_pd(out + i, bytes_to_doubles(bytes + i));
    for (; i < n; ++i)
        out[i] = static_cast<double>(bytes[i]);
}

[[gnu::target("avx2")]] void derive_avx2(const kernel& kern, const row_taps<float>& taps,
                                         std::size_t width, float* out) {
    const std::int32_t L = kern.length;
    std::size_t i = 0;
    for (; i + 16 <= width; i += 16) {
        __m256d acc[4];
        for (int j = 0; j < 4; ++j)
            acc[j] = _mm256_setzero_pd();
        for (std::int32_t k = 1; k < L; ++k) {
            const __m256d w = _mm256_set1_pd(kern.dG[k]);
            const float* near = taps.near[k] + i;
            const float* far = taps.far[k] + i;
            for (int j = 0; j < 2; ++j) {
                const __m256 d =
                    _mm256_sub_ps(_mm256_loadu_ps(near + 8 * j), _mm256_loadu_ps(far + 8 * j));
                acc[2 * j] = _mm256_add_pd(
                    acc[2 * j], _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(d)), w));
                acc[2 * j + 1] = _mm256_add_pd(
                    acc[2 * j + 1], _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(d, 1)), w));
            }
        }
        for (int j = 0; j < 4; ++j)
            store_floats(out + i + 4 * j, acc[j]);
    }
    for (; i + 8 <= width; i += 8) {
        __m256d acc0 = _mm256_setzero_pd();
        __m256d acc1 = _mm256_setzero_pd();
        for (std::int32_t k = 1; k < L; ++k) {
            const __m256 d =
                _mm256_sub_ps(_mm256_loadu_ps(taps.near[k] + i), _mm256_loadu_ps(taps.far[k] + i));
            const __m256d w = _mm256_set1_pd(kern.dG[k]);
            acc0 =
                _mm256_add_pd(acc0, _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(d)), w));
            acc1 =
                _mm256_add_pd(acc1, _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(d, 1)), w));
        }
        store_floats(out + i, acc0);
        store_floats(out + i + 4, acc1);
    }
    for (; i < width; ++i) {
        double acc = 0.0;
        for (std::int32_t k = 1; k < L; ++k)
            acc += static_cast<double>(taps.near[k][i] - taps.far[k][i]) * kern.dG[k];
        out[i] = static_cast<float>(acc);
    }
}

[[gnu::target("avx2")]] inline __m256d abs_pd(__m256d v) {
    return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
}

// gradient_length on four pairs: both branches of the correction and the sum
// are formed, and the one gradient_length takes is selected lane by lane.
[[gnu::target("avx2")]] inline __m256d lengths4(__m256d x, __m256d y) {
    const __m256d ax = abs_pd(x), ay = abs_pd(y);
    const __m256d big = _mm256_max_pd(ax, ay), small = _mm256_min_pd(ax, ay);
    const __m256d sum = _mm256_add_pd(big, small);
    const __m256d sum_case =
        _mm256_cmp_pd(small, _mm256_mul_pd(big, _mm256_set1_pd(0x1p-54)), _CMP_LE_OQ);
    const __m256d h =
        _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(big, big), _mm256_mul_pd(small, small)));
    const __m256d two_small = _mm256_add_pd(small, small);
    const __m256d near_branch = _mm256_cmp_pd(h, two_small, _CMP_LE_OQ);
    // h <= 2 ay
    const __m256d d1 = _mm256_sub_pd(h, small);
    const __m256d gap = _mm256_sub_pd(big, small);
    const __m256d t1a = _mm256_mul_pd(_mm256_sub_pd(_mm256_add_pd(d1, d1), big), big);
    const __m256d t2a = _mm256_mul_pd(_mm256_sub_pd(d1, _mm256_add_pd(gap, gap)), d1);
    // h > 2 ay
    const __m256d d2 = _mm256_sub_pd(h, big);
    const __m256d t1b = _mm256_mul_pd(_mm256_add_pd(d2, d2), _mm256_sub_pd(big, two_small));
    const __m256d t2b = _mm256_add_pd(
        _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(4.0), d2), small), small),
        _mm256_mul_pd(d2, d2));
    const __m256d t1 = _mm256_blendv_pd(t1b, t1a, near_branch);
    const __m256d t2 = _mm256_blendv_pd(t2b, t2a, near_branch);
    const __m256d root =
        _mm256_sub_pd(h, _mm256_div_pd(_mm256_add_pd(t1, t2), _mm256_add_pd(h, h)));
    return _mm256_blendv_pd(root, sum, sum_case);
}

[[gnu::target("avx2")]] void magnitudes_avx2(const float* gx, const float* gy, std::size_t width,
                                             double* m) {
    const __m256d largest = _mm256_set1_pd(static_cast<double>(FLT_MAX));
    std::size_t i = 0;
    for (; i + 4 <= width; i += 4) {
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(gx + i));
        const __m256d y = _mm256_cvtps_pd(_mm_loadu_ps(gy + i));
        const __m256d finite = _mm256_and_pd(_mm256_cmp_pd(abs_pd(x), largest, _CMP_LE_OQ),
                                             _mm256_cmp_pd(abs_pd(y), largest, _CMP_LE_OQ));
        if (_mm256_movemask_pd(finite) != 0xf) {
            for (std::size_t j = i; j < i + 4; ++j)
                m[j] = gradient_length(gx[j], gy[j]);
            continue;
        }
        _mm256_storeu_pd(m + i, lengths4(x, y));
    }
    for (; i < width; ++i)
        m[i] = gradient_length(gx[i], gy[i]);
}

[[gnu::target("avx2")]] void magnitudes_library_avx2(const float* gx, const float* gy,
                                                     std::size_t width, double* m) {
    for (std::size_t i = 0; i < width; ++i)
        m[i] = hypotenuse(static_cast<double>(gx[i]), static_cast<double>(gy[i]));
}

// Byte masks for the four lanes of a movemask: lane i set gives 0xff in
// byte i.
constexpr std::uint32_t lane_bytes[16] = {
    0x00000000, 0x000000ff, 0x0000ff00, 0x0000ffff, 0x00ff0000, 0x00ff00ff, 0x00ffff00, 0x00ffffff,
    0xff000000, 0xff0000ff, 0xff00ff00, 0xff00ffff, 0xffff0000, 0xffff00ff, 0xffffff00, 0xffffffff};

// atan(u) / u as a polynomial in w = u^2 for single precision: a Chebyshev
// fit of degree 4 on 0 <= w <= 0.1717 (a little beyond tan(pi/8)^2, which
// a rounded reduction may overshoot), whose float coefficients leave an
// error below 1.6e-8 radian in atan(u).
constexpr float atan_ratio_f[] = {0.07974439114332199f, -0.1384793072938919f, 0.19974030554294586f,
                                  -0.3333278298377991f, 1.0f};

// The margin within which atan2 decides, for the single-precision estimate:
// its error is below 7.1e-7 radian in theta (the reduction, the polynomial
// and the octant shifts, each rounding at most half an ulp) and 4e-5 in
// theta * 40 + 128 once the last two roundings are counted; 2^-12 = 2.4e-4
// leaves a factor of six.
constexpr float angle_margin_f = 0x1p-12f;

// The angle bytes of the eight pixels (x, y), byte i for lane i, by the
// single-precision form of angle_value_estimate; doubtful gets the lanes
// within the margin of an integer (or not a number), whose bytes the caller
// must take from angle_byte.
[[gnu::target("avx2")]] inline std::uint64_t angles8(__m256 x, __m256 y, int& doubtful) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 ax = _mm256_andnot_ps(sign, x), ay = _mm256_andnot_ps(sign, y);
    const __m256 steep = _mm256_cmp_ps(ay, ax, _CMP_GT_OQ);
    const __m256 a = _mm256_blendv_ps(ay, ax, steep);
    const __m256 b = _mm256_blendv_ps(ax, ay, steep);
    const __m256 upper = _mm256_cmp_ps(
        a, _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(tan_pi_8)), b), _CMP_GT_OQ);
    const __m256 u = _mm256_div_ps(_mm256_blendv_ps(a, _mm256_sub_ps(a, b), upper),
                                   _mm256_blendv_ps(b, _mm256_add_ps(a, b), upper));
    const __m256 w = _mm256_mul_ps(u, u);
    __m256 p = _mm256_set1_ps(atan_ratio_f[0]);
    for (std::size_t i = 1; i < std::size(atan_ratio_f); ++i)
        p = _mm256_add_ps(_mm256_mul_ps(p, w), _mm256_set1_ps(atan_ratio_f[i]));
    __m256 theta = _mm256_mul_ps(u, p);
    theta = _mm256_blendv_ps(theta, _mm256_add_ps(theta, _mm256_set1_ps(0.78539816f)), upper);
    theta = _mm256_blendv_ps(theta, _mm256_sub_ps(_mm256_set1_ps(1.5707964f), theta), steep);
    // blendv selects on the sign bit, which is the sign of x or y itself.
    theta = _mm256_blendv_ps(theta, _mm256_sub_ps(_mm256_set1_ps(3.1415927f), theta), x);
    theta = _mm256_blendv_ps(theta, _mm256_xor_ps(theta, sign), y);
    const __m256 v =
        _mm256_add_ps(_mm256_mul_ps(theta, _mm256_set1_ps(40.0f)), _mm256_set1_ps(128.0f));
    const __m256 whole = _mm256_floor_ps(v);
    const __m256 frac = _mm256_sub_ps(v, whole);
    const __m256 clear =
        _mm256_and_ps(_mm256_cmp_ps(frac, _mm256_set1_ps(angle_margin_f), _CMP_GT_OQ),
                      _mm256_cmp_ps(frac, _mm256_set1_ps(1.0f - angle_margin_f), _CMP_LT_OQ));
    doubtful = ~_mm256_movemask_ps(clear) & 0xff;
    // A NaN (x = y = 0) is not clear; masking it to 0 keeps the cast defined.
    const __m256i bytes32 = _mm256_cvttps_epi32(_mm256_and_ps(whole, clear));
    const __m128i lo = _mm256_castsi256_si128(bytes32), hi = _mm256_extracti128_si256(bytes32, 1);
    const __m128i b8 = _mm_packus_epi16(_mm_packus_epi32(lo, hi), _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(b8));
}

// The suppression of canny_core.h on four columns at once. The four cases
// differ only in which component multiplies which neighbour, so each
// operand is selected lane by lane: with p the smaller and q the larger
// component (x and y when |x| < |y|, else y and x),
//   z  = |q m|
//   t1 = |p N1 + w N2|,  t2 = |p N3 + w N4|,  w = q - p (x y > 0) or -(q + p),
// which for each case is the expression of the plain form term for term
// (a - b c and a + (-b) c round alike). Returns the kept lanes (bits 0 to 3)
// and their strength bytes (byte i for lane i) in strengths.
// gx and gy point at the first of the four columns, up, mid and down at the
// column before it.
[[gnu::target("avx2")]] inline int suppress4(const float* gx, const float* gy, const double* up,
                                             const double* mid, const double* down,
                                             __m128i& strengths) {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(gx));
    const __m256d y = _mm256_cvtps_pd(_mm_loadu_ps(gy));
    const __m256d m = _mm256_loadu_pd(mid + 1);
    const __m256d up_w = _mm256_loadu_pd(up);
    const __m256d up_c = _mm256_loadu_pd(up + 1);
    const __m256d up_e = _mm256_loadu_pd(up + 2);
    const __m256d mid_w = _mm256_loadu_pd(mid);
    const __m256d mid_e = _mm256_loadu_pd(mid + 2);
    const __m256d down_w = _mm256_loadu_pd(down);
    const __m256d down_c = _mm256_loadu_pd(down + 1);
    const __m256d down_e = _mm256_loadu_pd(down + 2);

    const __m256d same_sign = _mm256_cmp_pd(_mm256_mul_pd(x, y), zero, _CMP_GT_OQ);
    const __m256d steep = _mm256_cmp_pd(abs_pd(x), abs_pd(y), _CMP_LT_OQ);
    const __m256d p = _mm256_blendv_pd(y, x, steep);
    const __m256d q = _mm256_blendv_pd(x, y, steep);
    const __m256d z = abs_pd(_mm256_mul_pd(q, m));
    const __m256d w =
        _mm256_blendv_pd(_mm256_xor_pd(_mm256_add_pd(q, p), sign), _mm256_sub_pd(q, p), same_sign);
    const __m256d n1 = _mm256_blendv_pd(up_e, down_e, same_sign);
    const __m256d n2 = _mm256_blendv_pd(mid_e, _mm256_blendv_pd(up_c, down_c, same_sign), steep);
    const __m256d n3 = _mm256_blendv_pd(down_w, up_w, same_sign);
    const __m256d n4 = _mm256_blendv_pd(mid_w, _mm256_blendv_pd(down_c, up_c, same_sign), steep);
    const __m256d t1 = abs_pd(_mm256_add_pd(_mm256_mul_pd(p, n1), _mm256_mul_pd(w, n2)));
    const __m256d t2 = abs_pd(_mm256_add_pd(_mm256_mul_pd(p, n3), _mm256_mul_pd(w, n4)));
    const __m256d dropped =
        _mm256_or_pd(_mm256_cmp_pd(z, t1, _CMP_LT_OQ), _mm256_cmp_pd(z, t2, _CMP_LE_OQ));
    // strength_byte: 7 m truncated, 255 from 255 up (min with the cap
    // first, so that a NaN stays NaN and truncates to the byte 0).
    strengths = _mm256_cvttpd_epi32(
        _mm256_min_pd(_mm256_set1_pd(255.0), _mm256_mul_pd(_mm256_set1_pd(7.0), m)));
    return ~_mm256_movemask_pd(dropped) & 0xf;
}

// The angle bytes of the eight pixels c .. c + 7, byte i for pixel c + i,
// each the byte of angle_byte; only the first lanes pixels are asked for,
// the bytes of the others are left as the estimate gives them.
[[gnu::target("avx2")]] inline std::uint64_t exact_angles8(const float* gx, const float* gy,
                                                           std::int32_t c, int lanes = 8) {
    int doubtful;
    std::uint64_t angles = angles8(_mm256_loadu_ps(gx + c), _mm256_loadu_ps(gy + c), doubtful);
    for (int bits = doubtful & ((1 << lanes) - 1); bits != 0; bits &= bits - 1) {
        const int lane = __builtin_ctz(static_cast<unsigned>(bits));
        const std::uint64_t byte =
            angle_byte(static_cast<double>(gx[c + lane]), static_cast<double>(gy[c + lane]));
        angles = (angles & ~(std::uint64_t{0xff} << (8 * lane))) | byte << (8 * lane);
    }
    return angles;
}

// For each set of kept lanes k (bit i for lane i): compact[k] lists the kept
// lanes in order (the rest 0), for a permutation that packs them; expand[k]
// gives each lane the rank of its byte among the packed ones, or 0x80 (a
// zero byte from a byte shuffle) where the lane is not kept.
struct lane_tables {
    std::int32_t compact[256][8];
    std::uint8_t expand[256][16];
};

constexpr lane_tables make_lane_tables() {
    lane_tables t{};
    for (int k = 0; k < 256; ++k) {
        int n = 0;
        for (int lane = 0; lane < 8; ++lane)
            if ((k >> lane & 1) != 0) {
                t.compact[k][n] = lane;
                t.expand[k][lane] = static_cast<std::uint8_t>(n);
                ++n;
            } else {
                t.expand[k][lane] = 0x80;
            }
        for (int lane = 8; lane < 16; ++lane)
            t.expand[k][lane] = 0x80;
    }
    return t;
}

constexpr lane_tables kept_lanes = make_lane_tables();

// The outputs of the eight columns c .. c + 7 from their kept lanes (bit i
// for column c + i) and strength bytes (lanes of s_lo, then of s_hi): the
// angle bytes of all eight in one single-precision pass (cheaper than
// picking out the kept ones), then masked to the kept lanes; with
// angles_elsewhere the caller writes the orientation bytes itself. Returns
// the number of starts written at starts.
[[gnu::target("avx2")]] inline std::int32_t write_block8(const suppression_row& row, std::int32_t c,
                                                         int kept, __m128i s_lo, __m128i s_hi,
                                                         std::int32_t* starts,
                                                         bool angles_elsewhere = false) {
    const __m128i s16 = _mm_packus_epi32(s_lo, s_hi);
    const std::uint64_t strengths =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(s16, s16)));
    const std::uint64_t kept_bytes =
        lane_bytes[kept & 0xf] | static_cast<std::uint64_t>(lane_bytes[kept >> 4]) << 32;
    if (row.derivative_mag != nullptr)
        std::memcpy(row.derivative_mag + c, &strengths, 8);
    const std::uint64_t kept_strengths = strengths & kept_bytes;
    std::memcpy(row.magnitude + c, &kept_strengths, 8);
    if (row.orientation != nullptr && !angles_elsewhere) {
        int doubtful;
        std::uint64_t angles =
            angles8(_mm256_loadu_ps(row.gx + c), _mm256_loadu_ps(row.gy + c), doubtful) &
            kept_bytes;
        for (int bits = doubtful & kept; bits != 0; bits &= bits - 1) {
            const int lane = __builtin_ctz(static_cast<unsigned>(bits));
            const std::uint64_t byte = angle_byte(static_cast<double>(row.gx[c + lane]),
                                                  static_cast<double>(row.gy[c + lane]));
            angles = (angles & ~(std::uint64_t{0xff} << (8 * lane))) | byte << (8 * lane);
        }
        std::memcpy(row.orientation + c, &angles, 8);
    }
    std::int32_t n = 0;
    if (starts != nullptr) {
        const __m128i high_less = _mm_set1_epi32(row.start_high - 1);
        const int strong = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(s_lo, high_less))) |
                           _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(s_hi, high_less))) << 4;
        for (int bits = kept & strong; bits != 0; bits &= bits - 1)
            starts[n++] = c + __builtin_ctz(static_cast<unsigned>(bits));
    }
    return n;
}

// Eight columns at a time, as two groups of four, then the scalar form for
// the last few.
[[gnu::target("avx2")]] std::int32_t suppress_avx2(const suppression_row& row) {
    std::int32_t starts = 0;
    std::int32_t c = row.c0;
    for (; c + 7 <= row.c1; c += 8) {
        __m128i s_lo, s_hi;
        const int kept = suppress4(row.gx + c, row.gy + c, row.up + c - 1, row.mid + c - 1,
                                   row.down + c - 1, s_lo) |
                         suppress4(row.gx + c + 4, row.gy + c + 4, row.up + c + 3, row.mid + c + 3,
                                   row.down + c + 3, s_hi)
                             << 4;
        starts += write_block8(row, c, kept, s_lo, s_hi,
                               row.starts != nullptr ? row.starts + starts : nullptr);
    }
    suppression_row tail = row;
    tail.c0 = c;
    if (row.starts != nullptr)
        tail.starts = row.starts + starts;
    return starts + suppress_fast_scalar(tail);
}

// The exact magnitudes of n pixels, by gradient_length or by hypot.
template <bool hypot_fast>
[[gnu::target("avx2")]] void exact_lengths(const float* gx, const float* gy, std::size_t n,
                                           double* m);

template <>
[[gnu::target("avx2")]] void exact_lengths<true>(const float* gx, const float* gy, std::size_t n,
                                                 double* m) {
    magnitudes_avx2(gx, gy, n, m);
}

template <>
[[gnu::target("avx2")]] void exact_lengths<false>(const float* gx, const float* gy, std::size_t n,
                                                  double* m) {
    magnitudes_library_avx2(gx, gy, n, m);
}

[[gnu::target("avx2")]] void estimates_avx2(const float* gx, const float* gy, std::size_t width,
                                            float* m) {
    std::size_t i = 0;
    for (; i + 8 <= width; i += 8) {
        const __m256 x = _mm256_loadu_ps(gx + i), y = _mm256_loadu_ps(gy + i);
        _mm256_storeu_ps(m + i,
                         _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y))));
    }
    for (; i < width; ++i)
        m[i] = std::sqrt(gx[i] * gx[i] + gy[i] * gy[i]);
}

// The margins of the single-precision decision. An estimate m' =
// sqrt(x x + y y) in float is within a relative 2^-22 of the exact m when
// the larger component is at least 2^-40 and nothing overflows (three
// roundings before the root, one in it; a square that underflows costs under
// 2^-69 against the other); a neighbour with tiny components adds at most
// 2^-74 in absolute terms. The interpolated t is a sum of two terms of one sign (the
// weights p and w have the sign of each other in every case), so t' and z'
// stay within a relative 2^-20 of the double t and z, and all absolute
// errors stay below 2^-33 z. A comparison is taken from the estimates when
// z' and t' differ by more than decision_margin of the larger, the strength
// byte when 7 m' lies more than strength_margin (relative, plus the same
// absolute) from an integer: both leave a factor of 16 or more.
constexpr float decision_margin = 0x1p-16f;
constexpr float strength_margin = 0x1p-16f;

// Suppression of eight columns from the estimates: the kept lanes and the
// strength bytes when every lane is decided, -1 when some lane is too close
// to call. A lane with gx = gy = 0 is decided exactly: z = t2 = 0, so it is
// suppressed, and its strength is 0.
[[gnu::target("avx2")]] inline int estimated8(const suppression_row& row, std::int32_t c,
                                              __m128i& s_lo, __m128i& s_hi) {
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 x = _mm256_loadu_ps(row.gx + c);
    const __m256 y = _mm256_loadu_ps(row.gy + c);
    const __m256 ax = _mm256_andnot_ps(sign, x), ay = _mm256_andnot_ps(sign, y);
    const __m256 m = _mm256_loadu_ps(row.mid_estimate + c);
    const __m256 up_w = _mm256_loadu_ps(row.up_estimate + c - 1);
    const __m256 up_c = _mm256_loadu_ps(row.up_estimate + c);
    const __m256 up_e = _mm256_loadu_ps(row.up_estimate + c + 1);
    const __m256 mid_w = _mm256_loadu_ps(row.mid_estimate + c - 1);
    const __m256 mid_e = _mm256_loadu_ps(row.mid_estimate + c + 1);
    const __m256 down_w = _mm256_loadu_ps(row.down_estimate + c - 1);
    const __m256 down_c = _mm256_loadu_ps(row.down_estimate + c);
    const __m256 down_e = _mm256_loadu_ps(row.down_estimate + c + 1);

    // x y > 0 from the signs, as the double product of two floats never
    // underflows.
    const __m256 both_nonzero = _mm256_cmp_ps(_mm256_min_ps(ax, ay), zero, _CMP_NEQ_OQ);
    const __m256 opposite =
        _mm256_castsi256_ps(_mm256_srai_epi32(_mm256_castps_si256(_mm256_xor_ps(x, y)), 31));
    const __m256 same = _mm256_andnot_ps(opposite, both_nonzero);
    const __m256 steep = _mm256_cmp_ps(ax, ay, _CMP_LT_OQ);
    const __m256 p = _mm256_blendv_ps(y, x, steep);
    const __m256 q = _mm256_blendv_ps(x, y, steep);
    const __m256 aq = _mm256_max_ps(ax, ay);
    const __m256 z = _mm256_andnot_ps(sign, _mm256_mul_ps(q, m));
    const __m256 w =
        _mm256_blendv_ps(_mm256_xor_ps(_mm256_add_ps(q, p), sign), _mm256_sub_ps(q, p), same);
    const __m256 n1 = _mm256_blendv_ps(up_e, down_e, same);
    const __m256 n2 = _mm256_blendv_ps(mid_e, _mm256_blendv_ps(up_c, down_c, same), steep);
    const __m256 n3 = _mm256_blendv_ps(down_w, up_w, same);
    const __m256 n4 = _mm256_blendv_ps(mid_w, _mm256_blendv_ps(down_c, up_c, same), steep);
    const __m256 t1 =
        _mm256_andnot_ps(sign, _mm256_add_ps(_mm256_mul_ps(p, n1), _mm256_mul_ps(w, n2)));
    const __m256 t2 =
        _mm256_andnot_ps(sign, _mm256_add_ps(_mm256_mul_ps(p, n3), _mm256_mul_ps(w, n4)));

    const __m256 margin = _mm256_set1_ps(decision_margin);
    const __m256 clear1 = _mm256_cmp_ps(_mm256_andnot_ps(sign, _mm256_sub_ps(z, t1)),
                                        _mm256_mul_ps(margin, _mm256_max_ps(z, t1)), _CMP_GT_OQ);
    const __m256 clear2 = _mm256_cmp_ps(_mm256_andnot_ps(sign, _mm256_sub_ps(z, t2)),
                                        _mm256_mul_ps(margin, _mm256_max_ps(z, t2)), _CMP_GT_OQ);
    // Too small a gradient for the error bounds; an overflow on the way
    // leaves an infinity or a NaN in z' or t', which no margin test passes.
    const __m256 in_range = _mm256_cmp_ps(aq, _mm256_set1_ps(0x1p-40f), _CMP_GE_OQ);
    const __m256 dropped =
        _mm256_or_ps(_mm256_cmp_ps(z, t1, _CMP_LT_OQ), _mm256_cmp_ps(z, t2, _CMP_LE_OQ));

    // The strength byte from 7 m', capped before the conversion.
    const __m256 v = _mm256_mul_ps(_mm256_set1_ps(7.0f), m);
    const __m256 slack = _mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(strength_margin)),
                                       _mm256_set1_ps(strength_margin));
    const __m256 cap = _mm256_set1_ps(256.0f);
    const __m256i byte_cap = _mm256_set1_epi32(255);
    // v - slack may be slightly negative, which truncates to 0 as well.
    const __m256i lo = _mm256_min_epi32(
        _mm256_cvttps_epi32(_mm256_min_ps(_mm256_sub_ps(v, slack), cap)), byte_cap);
    const __m256i hi = _mm256_min_epi32(
        _mm256_cvttps_epi32(_mm256_min_ps(_mm256_add_ps(v, slack), cap)), byte_cap);
    const __m256 strength_clear = _mm256_castsi256_ps(_mm256_cmpeq_epi32(lo, hi));

    const __m256 still = _mm256_cmp_ps(aq, zero, _CMP_EQ_OQ);
    const __m256 decided = _mm256_or_ps(
        still,
        _mm256_and_ps(_mm256_and_ps(in_range, strength_clear), _mm256_and_ps(clear1, clear2)));
    if (_mm256_movemask_ps(decided) != 0xff)
        return -1;
    const __m256i bytes = _mm256_andnot_si256(_mm256_castps_si256(still), lo);
    s_lo = _mm256_castsi256_si128(bytes);
    s_hi = _mm256_extracti128_si256(bytes, 1);
    return ~_mm256_movemask_ps(_mm256_or_ps(dropped, still)) & 0xff;
}

// Suppression from the single-precision estimates: each block of eight
// columns is decided from them when every lane is clear of its margins;
// otherwise, and for the last few columns, the exact magnitudes of the
// block and its neighbours are made and the exact form decides.
template <bool hypot_fast>
[[gnu::target("avx2")]] std::int32_t suppress_estimated_avx2(const suppression_row& given) {
    // A local copy, which no byte store can alias: its fields stay in
    // registers rather than being read again after every store.
    const suppression_row row = given;
    std::int32_t starts = 0;
    std::int32_t c = row.c0;
    double exact[3][16];
    auto make_exact = [&](std::int32_t from, std::size_t n) {
        exact_lengths<hypot_fast>(row.gx_up + from, row.gy_up + from, n, exact[0]);
        exact_lengths<hypot_fast>(row.gx + from, row.gy + from, n, exact[1]);
        exact_lengths<hypot_fast>(row.gx_down + from, row.gy_down + from, n, exact[2]);
    };
    // The columns go in chunks of up to chunk_blocks blocks: suppression of
    // each block, the gradients of its kept pixels packed into one run, the
    // angle bytes of that run in a loop of independent iterations (which
    // the processor overlaps; the arc tangent is a long chain of dependent
    // steps), and the bytes spread back to their columns.
    constexpr int chunk_blocks = 32;
    // Each array is written before it is read: the lanes after the packed
    // pixels are cleared, and so is the group of bytes after the last one.
    alignas(32) float packed_x[chunk_blocks * 8 + 8];
    alignas(32) float packed_y[chunk_blocks * 8 + 8];
    std::uint8_t packed_angles[chunk_blocks * 8 + 8];
    int kept_of[chunk_blocks];
    while (c + 7 <= row.c1) {
        const int blocks = std::min(chunk_blocks, (row.c1 - c + 1) / 8);
        int packed = 0;
        for (int b = 0; b < blocks; ++b) {
            const std::int32_t col = c + 8 * b;
            __m128i s_lo, s_hi;
            int kept = estimated8(row, col, s_lo, s_hi);
            if (kept < 0) {
                make_exact(col - 1, 10);
                kept = suppress4(row.gx + col, row.gy + col, exact[0], exact[1], exact[2], s_lo) |
                       suppress4(row.gx + col + 4, row.gy + col + 4, exact[0] + 4, exact[1] + 4,
                                 exact[2] + 4, s_hi)
                           << 4;
            }
            starts += write_block8(row, col, kept, s_lo, s_hi,
                                   row.starts != nullptr ? row.starts + starts : nullptr, true);
            if (row.orientation == nullptr)
                continue;
            kept_of[b] = kept;
            const __m256i order =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept_lanes.compact[kept]));
            _mm256_storeu_ps(packed_x + packed,
                             _mm256_permutevar8x32_ps(_mm256_loadu_ps(row.gx + col), order));
            _mm256_storeu_ps(packed_y + packed,
                             _mm256_permutevar8x32_ps(_mm256_loadu_ps(row.gy + col), order));
            packed += __builtin_popcount(static_cast<unsigned>(kept));
        }
        if (row.orientation != nullptr) {
            _mm256_storeu_ps(packed_x + packed, _mm256_setzero_ps());
            _mm256_storeu_ps(packed_y + packed, _mm256_setzero_ps());
            int i = 0;
            for (; i < packed; i += 8) {
                const std::uint64_t angles =
                    exact_angles8(packed_x, packed_y, i, std::min(8, packed - i));
                std::memcpy(packed_angles + i, &angles, 8);
            }
            std::memset(packed_angles + i, 0, 8);
            int next = 0;
            for (int b = 0; b < blocks; ++b) {
                const __m128i spread = _mm_shuffle_epi8(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed_angles + next)),
                    _mm_loadu_si128(
                        reinterpret_cast<const __m128i*>(kept_lanes.expand[kept_of[b]])));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(row.orientation + c + 8 * b), spread);
                next += __builtin_popcount(static_cast<unsigned>(kept_of[b]));
            }
        }
        c += 8 * blocks;
    }
    if (c > row.c1)
        return starts;
    // The last columns through the scalar form, on exact magnitudes of
    // columns c - 1 .. c1 + 1 indexed from c - 1.
    const std::int32_t first = c - 1;
    make_exact(first, static_cast<std::size_t>(row.c1 + 2 - first));
    suppression_row tail;
    tail.gx = row.gx + first;
    tail.gy = row.gy + first;
    tail.up = exact[0];
    tail.mid = exact[1];
    tail.down = exact[2];
    tail.c0 = 1;
    tail.c1 = row.c1 - first;
    tail.derivative_mag = row.derivative_mag != nullptr ? row.derivative_mag + first : nullptr;
    tail.magnitude = row.magnitude + first;
    tail.orientation = row.orientation != nullptr ? row.orientation + first : nullptr;
    tail.start_high = row.start_high;
    if (row.starts != nullptr)
        tail.starts = row.starts + starts;
    const std::int32_t n = suppress_fast_scalar(tail);
    for (std::int32_t i = 0; i < n; ++i)
        tail.starts[i] += first;
    return starts + n;
}

// The float products and sum of reach_scalar, eight lanes at a time.
[[gnu::target("avx2")]] std::int32_t reach_avx2(const float* gx, const float* gy, std::size_t width,
                                                float floor_sq, std::uint8_t* any) {
    const __m256 bound = _mm256_set1_ps(floor_sq);
    std::int32_t set = 0;
    std::size_t i = 0;
    for (; i + 8 <= width; i += 8) {
        const __m256 x = _mm256_loadu_ps(gx + i);
        const __m256 y = _mm256_loadu_ps(gy + i);
        const __m256 q = _mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y));
        // Not less than, unordered: a NaN reaches, as in the scalar form.
        const int reaches = _mm256_movemask_ps(_mm256_cmp_ps(q, bound, _CMP_NLT_UQ)) != 0;
        any[i / 8] = static_cast<std::uint8_t>(reaches);
        set += reaches;
    }
    return set + reach_scalar(gx + i, gy + i, width - i, floor_sq, any + i / 8);
}

}  // namespace

row_kernels avx2_row_kernels(bool hypot_fast) {
    return {smooth_avx2,
            smooth_widened_avx2,
            widen_avx2,
            derive_avx2,
            hypot_fast ? magnitudes_avx2 : magnitudes_library_avx2,
            suppress_avx2,
            reach_avx2,
            estimates_avx2,
            hypot_fast ? suppress_estimated_avx2<true> : suppress_estimated_avx2<false>};
}
