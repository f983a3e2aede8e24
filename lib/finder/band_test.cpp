/*
 * Tests edge points against a conic to first order and packs the answers into 64-bit words, with
 * the signed distance and the cosine written beside them. The vector form takes four points at a
 * time and leaves the last n % 4 to the scalar test that the plain form uses throughout. Both
 * evaluate the same expressions in the same order, since a different rounding could flip a point
 * on the rim of the band. Results go straight into the caller's arrays, and nothing is kept
 * between calls.
 */
#include "finder/band_test.h"

#include <immintrin.h>

#include <cmath>
#include <cstddef>

namespace finder {

namespace {

// One point's test and measures, the sums and products in the order of the
// header.
bool in_band(const edge_point& p, const conic& k, double tolerance2, double& distance,
             double& cosine) {
    const double x = p.x, y = p.y;
    const double f = k.A * x * x + k.B * x * y + k.C * y * y + k.D * x + k.E * y + k.F;
    const double gx = 2.0 * k.A * x + k.B * y + k.D, gy = k.B * x + 2.0 * k.C * y + k.E;
    const double g2 = gx * gx + gy * gy;
    // Comparing squares spares rejected points the root and the division. For x^2 + y^2 - 100 at
    // (11, 0), f = 21 and g2 = 484, so a tolerance of 1 accepts it (441 <= 484) at distance 21 /
    // 22. The negated form also rejects NaN, and g2 > 0 keeps the divisions below from dividing by
    // zero.
    if (!(f * f <= tolerance2 * g2 && g2 > 0.0))
        return false;
    const double g = std::sqrt(g2);
    distance = f / g;
    cosine = (gx * p.nx + gy * p.ny) / g;
    return true;
}

}  // namespace

std::size_t band_flags_plain(const edge_point* points, std::size_t n, const conic& k,
                             double tolerance, std::uint64_t* in, double* distance,
                             double* cosine) {
    const double tolerance2 = tolerance * tolerance;
    std::size_t count = 0;
    // The flags are OR-ed in one by one, so old contents must go first; n = 65 clears two words.
    for (std::size_t w = 0; w < (n + 63) / 64; ++w)
        in[w] = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (in_band(points[i], k, tolerance2, distance[i], cosine[i])) {
            in[i / 64] |= std::uint64_t{1} << (i % 64);
            ++count;
        }
    return count;
}

[[gnu::target("avx2")]] std::size_t band_flags_avx2(const edge_point* points, std::size_t n,
                                                    const conic& k, double tolerance,
                                                    std::uint64_t* in, double* distance,
                                                    double* cosine) {
    const double tolerance2 = tolerance * tolerance;
    static_assert(offsetof(edge_point, ny) == 3 * sizeof(float), "x, y, nx, ny come first");
    const __m256d a = _mm256_set1_pd(k.A), b = _mm256_set1_pd(k.B), c = _mm256_set1_pd(k.C),
                  d = _mm256_set1_pd(k.D), e = _mm256_set1_pd(k.E), f0 = _mm256_set1_pd(k.F);
    // 2.0 * k.A * x groups as (2.0 * k.A) * x, so doubling the coefficients ahead rounds as the
    // scalar form does.
    const __m256d a2 = _mm256_set1_pd(2.0 * k.A), c2 = _mm256_set1_pd(2.0 * k.C);
    const __m256d t2 = _mm256_set1_pd(tolerance2), zero = _mm256_setzero_pd();
    std::size_t count = 0, i = 0;
    for (std::size_t w = 0; w < (n + 63) / 64; ++w)
        in[w] = 0;
    for (; i + 4 <= n; i += 4) {
        // x, y, nx, ny of four points, their first four floats, turned
        // into four vectors of one field each.
        __m128 px = _mm_loadu_ps(&points[i].x), py = _mm_loadu_ps(&points[i + 1].x),
               pnx = _mm_loadu_ps(&points[i + 2].x), pny = _mm_loadu_ps(&points[i + 3].x);
        // Until this transpose each register holds one whole point, whatever its name says.
        _MM_TRANSPOSE4_PS(px, py, pnx, pny);
        const __m256d x = _mm256_cvtps_pd(px);
        const __m256d y = _mm256_cvtps_pd(py);
        const __m256d bx = _mm256_mul_pd(b, x);
        __m256d f = _mm256_mul_pd(_mm256_mul_pd(a, x), x);
        f = _mm256_add_pd(f, _mm256_mul_pd(bx, y));
        f = _mm256_add_pd(f, _mm256_mul_pd(_mm256_mul_pd(c, y), y));
        f = _mm256_add_pd(f, _mm256_mul_pd(d, x));
        f = _mm256_add_pd(f, _mm256_mul_pd(e, y));
        f = _mm256_add_pd(f, f0);
        const __m256d gx =
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a2, x), _mm256_mul_pd(b, y)), d);
        const __m256d gy = _mm256_add_pd(_mm256_add_pd(bx, _mm256_mul_pd(c2, y)), e);
        const __m256d g2 = _mm256_add_pd(_mm256_mul_pd(gx, gx), _mm256_mul_pd(gy, gy));
        // Ordered comparisons are false on NaN, which matches the negated test in in_band.
        const __m256d near =
            _mm256_and_pd(_mm256_cmp_pd(_mm256_mul_pd(f, f), _mm256_mul_pd(t2, g2), _CMP_LE_OQ),
                          _mm256_cmp_pd(g2, zero, _CMP_GT_OQ));
        const int bits = _mm256_movemask_pd(near);
        // One lane in the band is enough to store all four, so entries of unset bits may be
        // overwritten.
        if (bits != 0) {
            const __m256d nx = _mm256_cvtps_pd(pnx);
            const __m256d ny = _mm256_cvtps_pd(pny);
            const __m256d g = _mm256_sqrt_pd(g2);
            _mm256_storeu_pd(distance + i, _mm256_div_pd(f, g));
            _mm256_storeu_pd(
                cosine + i,
                _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(gx, nx), _mm256_mul_pd(gy, ny)), g));
        }
        // As i is a multiple of 4, the shift is at most 60 and four flags never straddle two
        // words: i = 68 fills bits 4 to 7 of word 1.
        in[i / 64] |= static_cast<std::uint64_t>(bits) << (i % 64);
        count += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(bits)));
    }
    // At most three points are left, too few for a load of four: with n = 10, points 8 and 9.
    for (; i < n; ++i)
        if (in_band(points[i], k, tolerance2, distance[i], cosine[i])) {
            in[i / 64] |= std::uint64_t{1} << (i % 64);
            ++count;
        }
    return count;
}

std::size_t band_flags(const edge_point* points, std::size_t n, const conic& k, double tolerance,
                       std::uint64_t* in, double* distance, double* cosine) {
    if (__builtin_cpu_supports("avx2"))
        return band_flags_avx2(points, n, k, tolerance, in, distance, cosine);
    return band_flags_plain(points, n, k, tolerance, in, distance, cosine);
}

}  // namespace finder
