/*
 * Prepares and runs the bulk loops of an edge-pair sweep. Strong pixels are indexed by row, and
 * counting walks that index with moving column limits instead of testing pixel pairs. Angle bytes
 * become slopes through a 256-entry table. Each pair's lambda step is expanded into a run of
 * lambdas stored pair after pair, and such a run is the input from which member coefficients are
 * formed. The plain and AVX2 lambda loops perform the same additions in the same order, so their
 * results agree.
 */
#include "geometry/sweep.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

strong_columns list_strong_columns(std::span<const std::uint8_t> magnitude, std::int32_t rows,
                                   std::int32_t cols, std::int32_t threshold) {
    strong_columns s;
    s.row_start.reserve(static_cast<std::size_t>(rows) + 1);
    // The leading 0 lets the last row be read like the others. Strong columns {2, 5}, {} and {1}
    // give row_start 0, 2, 2, 3, the empty row having equal ends.
    s.row_start.push_back(0);
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::uint8_t* row =
            magnitude.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
        // Ascending order matters: the window pointers in count_strong_pairs only move forward.
        for (std::int32_t c = 0; c < cols; ++c)
            if (static_cast<std::int32_t>(row[c]) >= threshold)
                s.columns.push_back(c);
        s.row_start.push_back(static_cast<std::int32_t>(s.columns.size()));
    }
    return s;
}

std::int64_t count_strong_pairs(const strong_columns& strong, std::int32_t rows, std::int32_t cols,
                                std::int32_t box_width, std::int32_t box_height,
                                std::int64_t most) {
    // Halving truncates: width 5 gives half 2, a window of four columns from k - 2 to k + 1.
    // Widths 0 and 1 give no pairs.
    const std::int64_t half = box_width / 2;
    std::int64_t count = 0;
    if (half <= 0)
        return count;
    const std::int32_t* columns = strong.columns.data();
    // The limit is tested between rows of P1 only, so the result can pass it by a whole row's
    // pairs.
    for (std::int64_t i = 0; i < rows && count <= most; ++i) {
        const std::int32_t* p1_begin = columns + strong.row_start[static_cast<std::size_t>(i)];
        const std::int32_t* p1_end = columns + strong.row_start[static_cast<std::size_t>(i + 1)];
        const std::int64_t j_end = std::min<std::int64_t>(i + box_height, rows);
        // P2 starts five rows below P1, so a box_height of 5 or less yields nothing.
        for (std::int64_t j = i + 5; p1_begin != p1_end && j < j_end; ++j) {
            const std::int32_t* p2_begin = columns + strong.row_start[static_cast<std::size_t>(j)];
            const std::int32_t* p2_end =
                columns + strong.row_start[static_cast<std::size_t>(j + 1)];
            // The columns of row j in [k - half, k + half): both ends only
            // move on as k grows.
            const std::int32_t *lo = p2_begin, *hi = p2_begin;
            for (const std::int32_t* p1 = p1_begin; p1 != p1_end; ++p1) {
                const std::int64_t k = *p1;
                while (lo != p2_end && *lo < std::max<std::int64_t>(k - half, 0))
                    ++lo;
                while (hi != p2_end && *hi < std::min<std::int64_t>(k + half, cols))
                    ++hi;
                // With half 2 and row j holding 1, 3, 4, 6, column k = 3 has the window [1, 5): lo
                // stops at 1, hi at 6, adding 3.
                count += hi - lo;
            }
        }
    }
    return count;
}

std::array<float, 256> normal_slopes(float dx, float dy) {
    const float ratio = dx / dy;
    std::array<float, 256> slope{};
    for (int byte = 0; byte < 256; ++byte) {
        // Byte 128 gives slope 0; byte 168 gives tan(1.0), about 1.557 times the ratio.
        const double t = std::tan(static_cast<double>(byte - 128) * 0.025);
        slope[static_cast<std::size_t>(byte)] = static_cast<float>(static_cast<double>(ratio) * t);
    }
    return slope;
}

namespace {

void lambda_sequences_plain(const float* lambda_step, std::size_t n, std::size_t length,
                            float* out) {
    constexpr std::size_t ways = 8;
    for (std::size_t p0 = 0; p0 < n; p0 += ways) {
        // The last group may be short: 11 pairs run as 8 and 3.
        const std::size_t w = std::min(ways, n - p0);
        float l[ways], step[ways];
        for (std::size_t q = 0; q < w; ++q)
            l[q] = step[q] = lambda_step[p0 + q];
        for (std::size_t s = 0; s < length; ++s)
            for (std::size_t q = 0; q < w; ++q) {
                out[(p0 + q) * length + s] = l[q];
                // Adding again, rather than multiplying by s + 1, keeps the rounding of the
                // one-member-at-a-time loop in sweep_edge_pair.
                l[q] = l[q] + step[q];
            }
    }
}

// rows[k] lane q becomes rows[q] lane k.
[[gnu::target("avx2"), gnu::always_inline]] inline void transpose8(__m256* rows) {
    // Unpacking works within each 128-bit half: t0 holds lanes 0 and 1 of rows 0 and 1
    // interleaved, then lanes 4 and 5.
    const __m256 t0 = _mm256_unpacklo_ps(rows[0], rows[1]),
                 t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
    const __m256 t2 = _mm256_unpacklo_ps(rows[2], rows[3]),
                 t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
    const __m256 t4 = _mm256_unpacklo_ps(rows[4], rows[5]),
                 t5 = _mm256_unpackhi_ps(rows[4], rows[5]);
    const __m256 t6 = _mm256_unpacklo_ps(rows[6], rows[7]),
                 t7 = _mm256_unpackhi_ps(rows[6], rows[7]);
    // 0x44 joins the low two floats of each source and 0xee the high two, so u0 has lane 0 of rows
    // 0 to 3, then lane 4.
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xee);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xee);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xee);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xee);
    // 0x20 pairs the low halves for results 0 to 3; 0x31 pairs the high halves for 4 to 7.
    rows[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    rows[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    rows[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    rows[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    rows[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    rows[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    rows[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    rows[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// The same sums for eight pairs at a time, one vector addition a step: eight
// steps' sums of the eight pairs transposed so that each pair's eight go
// out in one store. The pairs beyond the last eight take the plain loop.
[[gnu::target("avx2")]] void lambda_sequences_avx2(const float* lambda_step, std::size_t n,
                                                   std::size_t length, float* out) {
    std::size_t p0 = 0;
    for (; p0 + 8 <= n; p0 += 8) {
        const __m256 step = _mm256_loadu_ps(lambda_step + p0);
        __m256 l = step;
        std::size_t s = 0;
        for (; s + 8 <= length; s += 8) {
            __m256 rows[8];
            // Before the transpose, rows[k] holds step s + k of all eight pairs.
            for (__m256& r : rows) {
                r = l;
                l = _mm256_add_ps(l, step);
            }
            transpose8(rows);
            for (std::size_t q = 0; q < 8; ++q)
                _mm256_storeu_ps(out + (p0 + q) * length + s, rows[q]);
        }
        // Continues from the l the blocks reached: length 100 leaves 4 steps after 12 blocks.
        for (; s < length; ++s) {
            alignas(32) float v[8];
            _mm256_store_ps(v, l);
            for (std::size_t q = 0; q < 8; ++q)
                out[(p0 + q) * length + s] = v[q];
            l = _mm256_add_ps(l, step);
        }
    }
    // Input moves by p0 pairs but output by p0 * length floats, as each pair owns length slots.
    if (p0 < n)
        lambda_sequences_plain(lambda_step + p0, n - p0, length, out + p0 * length);
}

}  // namespace

void lambda_sequences(std::span<const float> lambda_step, std::int32_t steps, float* out) {
    // A negative step count becomes 0 and writes nothing; otherwise out needs lambda_step.size() *
    // length floats.
    const auto length = static_cast<std::size_t>(std::max(steps, 0));
    // The check must come before the call, since a processor without AVX2 cannot execute that
    // version.
    if (__builtin_cpu_supports("avx2"))
        lambda_sequences_avx2(lambda_step.data(), lambda_step.size(), length, out);
    else
        lambda_sequences_plain(lambda_step.data(), lambda_step.size(), length, out);
}

// The member loops, each built for AVX2 as well and chosen when the
// program starts; the functions the header declares call them. Kept
// internal, so that every compiler gives each one resolver.
namespace {

// The lambda and output arrays must not overlap, as __restrict promises the compiler.
[[gnu::target_clones("avx2", "default")]] void family_members_clones(
    const conic_family f, const float* __restrict lambda, std::size_t n, float* __restrict A,
    float* __restrict C, float* __restrict F, float* __restrict E, float* __restrict D,
    float* __restrict B) {
    for (std::size_t s = 0; s < n; ++s) {
        const conic_coeffs m = family_member(f, lambda[s]);
        A[s] = m.A;
        C[s] = m.C;
        F[s] = m.F;
        E[s] = m.E;
        D[s] = m.D;
        B[s] = m.B;
    }
}

}  // namespace

void family_members(const conic_family f, const float* __restrict lambda, std::size_t n,
                    float* __restrict A, float* __restrict C, float* __restrict F,
                    float* __restrict E, float* __restrict D, float* __restrict B) {
    family_members_clones(f, lambda, n, A, C, F, E, D, B);
}
