// The AVX2 forms of the centre votes' member loops.
// Every function here carries the avx2 target attribute and runs only when
// the processor has AVX2 (center_vote_step checks once); the rest of the
// program keeps the baseline instruction set. Each vector operation is the
// IEEE operation the plain form (family_member, eigen_pair, shape_test::
// decide, center, cells_of) performs on that member, in the same order and
// precision: no fused multiply-add (the attribute does not enable it, and
// -ffp-contract=off would keep it apart anyway), conversions to single
// rounding to nearest as the casts do, divisions by 2 and 4 written as the
// exact products by 0.5 and 0.25.

#include <immintrin.h>

#include <array>
#include <cmath>
#include <cstring>

#include "votes/center_votes.h"

namespace center_votes {

namespace {

[[gnu::target("avx2"), gnu::always_inline]] inline __m256d low_half(__m256 v) {
    return _mm256_cvtps_pd(_mm256_castps256_ps128(v));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256d high_half(__m256 v) {
    return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
}

// The eight doubles of two halves rounded to single, low half first.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 narrow(__m256d lo, __m256d hi) {
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}

// Two masks of four 64-bit lanes as one of eight 32-bit lanes, low half
// first.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i narrow_mask(__m256d lo, __m256d hi) {
    const __m256i even = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    const __m256i l = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(lo), even);
    const __m256i h = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(hi), even);
    return _mm256_permute2x128_si256(l, h, 0x20);
}

// The family's fields and the grid's constants in every lane.
struct lanes {
    __m256 aa, nxx, bb, nyy, cc, k1, k2;
    __m256d e0, e1, d0, d1, b0, b1;
    __m256 y_start, y_width, x_start, x_width;
    __m256i ny, nx;
    __m256d limit_sq, one_sq;
    __m256i fast;
    __m256 below_limit, above_limit, below_one, above_one;
    bool single;
};

// The shape test's 64-bit lane masks for four eigenvalue pairs (l1, l2
// widened): pass, and decided (pass, fail or not finite; never when the
// test has no fast form).
struct shape_masks {
    __m256d pass, decided;
};

[[gnu::target("avx2"), gnu::always_inline]] inline shape_masks decide4(__m256d a, __m256d b,
                                                                       const lanes& c) {
    const __m256d lo = _mm256_set1_pd(1.0 - 1e-13), hi = _mm256_set1_pd(1.0 + 1e-13);
    const __m256d limit_b = _mm256_mul_pd(c.limit_sq, b);
    const __m256d one_b = _mm256_mul_pd(c.one_sq, b);
    const __m256d below_limit = _mm256_mul_pd(limit_b, lo);
    const __m256d above_limit = _mm256_mul_pd(limit_b, hi);
    const __m256d below_one = _mm256_mul_pd(one_b, lo);
    const __m256d above_one = _mm256_mul_pd(one_b, hi);
    const __m256d finite = _mm256_and_pd(_mm256_cmp_pd(b, _mm256_setzero_pd(), _CMP_GT_OQ),
                                         _mm256_cmp_pd(a, _mm256_set1_pd(1e300), _CMP_LT_OQ));
    const __m256d pass = _mm256_and_pd(_mm256_cmp_pd(a, below_limit, _CMP_LT_OQ),
                                       _mm256_cmp_pd(a, above_one, _CMP_GT_OQ));
    const __m256d fail = _mm256_or_pd(_mm256_cmp_pd(a, above_limit, _CMP_GT_OQ),
                                      _mm256_cmp_pd(a, below_one, _CMP_LT_OQ));
    // pass | fail | !finite
    const __m256d decided =
        _mm256_or_pd(_mm256_or_pd(pass, fail),
                     _mm256_andnot_pd(finite, _mm256_castsi256_pd(_mm256_set1_epi64x(-1))));
    return {_mm256_and_pd(pass, finite), decided};
}

// family_member for eight lambdas.
struct coefficients8 {
    __m256 A, C, F, E, D, B;
};

[[gnu::target("avx2"), gnu::always_inline]] inline coefficients8 members8(const lanes& c,
                                                                          __m256 lambda) {
    const __m256d half_lo = _mm256_mul_pd(low_half(lambda), _mm256_set1_pd(0.5));
    const __m256d half_hi = _mm256_mul_pd(high_half(lambda), _mm256_set1_pd(0.5));
    coefficients8 m;
    m.A = _mm256_sub_ps(c.aa, _mm256_mul_ps(lambda, c.nxx));
    m.C = _mm256_sub_ps(c.bb, _mm256_mul_ps(lambda, c.nyy));
    m.F = _mm256_sub_ps(c.cc, _mm256_mul_ps(_mm256_mul_ps(lambda, c.k1), c.k2));
    m.E = narrow(_mm256_add_pd(c.e0, _mm256_mul_pd(half_lo, c.e1)),
                 _mm256_add_pd(c.e0, _mm256_mul_pd(half_hi, c.e1)));
    m.D = narrow(_mm256_add_pd(c.d0, _mm256_mul_pd(half_lo, c.d1)),
                 _mm256_add_pd(c.d0, _mm256_mul_pd(half_hi, c.d1)));
    m.B = narrow(_mm256_sub_pd(c.b0, _mm256_mul_pd(half_lo, c.b1)),
                 _mm256_sub_pd(c.b0, _mm256_mul_pd(half_hi, c.b1)));
    return m;
}

// The cell keys of eight members: center, the cell quotients and cells_of
// (-1 outside the grid).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i keys8(const lanes& c,
                                                                 const coefficients8& m) {
    const __m256 g = _mm256_sub_ps(_mm256_mul_ps(m.A, m.C), _mm256_mul_ps(m.B, m.B));
    const __m256 x0 =
        _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(m.B, m.E), _mm256_mul_ps(m.C, m.D)), g);
    const __m256 y0 =
        _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(m.B, m.D), _mm256_mul_ps(m.A, m.E)), g);
    const __m256 qy = _mm256_div_ps(_mm256_sub_ps(y0, c.y_start), c.y_width);
    const __m256 qx = _mm256_div_ps(_mm256_sub_ps(x0, c.x_start), c.x_width);
    // The truncating conversion gives INT32_MIN for a quotient beyond the
    // 32-bit range or not a number, as axis_index does.
    const __m256i iy = _mm256_cvttps_epi32(qy);
    const __m256i ix = _mm256_cvttps_epi32(qx);
    const __m256i minus_one = _mm256_set1_epi32(-1);
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(iy, minus_one), _mm256_cmpgt_epi32(c.ny, iy)),
        _mm256_and_si256(_mm256_cmpgt_epi32(ix, minus_one), _mm256_cmpgt_epi32(c.nx, ix)));
    const __m256i cell = _mm256_add_epi32(_mm256_mullo_epi32(iy, c.nx), ix);
    return _mm256_blendv_epi8(minus_one, cell, inside);
}

// The single-precision sum, squared difference and squared off-diagonal of
// eigen_pair's matrix (A, C, B over center_offset), which the shape's
// double-precision steps take on.
struct matrix8 {
    __m256 sum, diff_sq, c_sq;
};

[[gnu::target("avx2"), gnu::always_inline]] inline matrix8 matrix_of8(const coefficients8& m) {
    const __m256 g = _mm256_sub_ps(_mm256_mul_ps(m.A, m.C), _mm256_mul_ps(m.B, m.B));
    const __m256 h = _mm256_add_ps(
        _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(m.A, m.E), m.E),
                      _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(m.B, m.B), m.E), m.D)),
        _mm256_mul_ps(_mm256_mul_ps(m.C, m.D), m.D));
    const __m256 k = _mm256_sub_ps(_mm256_div_ps(h, g), m.F);
    const __m256 a = _mm256_div_ps(m.A, k), b = _mm256_div_ps(m.C, k), cc = _mm256_div_ps(m.B, k);
    const __m256 diff = _mm256_sub_ps(a, b);
    return {_mm256_add_ps(a, b), _mm256_mul_ps(diff, diff), _mm256_mul_ps(cc, cc)};
}

// The eigenvalues and shape_test::decide on them: 1 pass, 0 fail, 2 left to
// the exact ratio.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i shapes8(const lanes& c,
                                                                   const matrix8& x) {
    const __m256d quarter = _mm256_set1_pd(0.25), one_half = _mm256_set1_pd(0.5);
    const __m256d mean_lo = _mm256_mul_pd(low_half(x.sum), one_half);
    const __m256d mean_hi = _mm256_mul_pd(high_half(x.sum), one_half);
    const __m256d r_lo = _mm256_sqrt_pd(
        _mm256_add_pd(_mm256_mul_pd(low_half(x.diff_sq), quarter), low_half(x.c_sq)));
    const __m256d r_hi = _mm256_sqrt_pd(
        _mm256_add_pd(_mm256_mul_pd(high_half(x.diff_sq), quarter), high_half(x.c_sq)));
    const __m256 l1 = narrow(_mm256_add_pd(mean_lo, r_lo), _mm256_add_pd(mean_hi, r_hi));
    const __m256 l2 = narrow(_mm256_sub_pd(mean_lo, r_lo), _mm256_sub_pd(mean_hi, r_hi));

    if (c.single) {
        // The single-precision test first (member_constants); the block
        // takes decide()'s own steps only when it leaves a member undecided.
        const __m256 finite =
            _mm256_and_ps(_mm256_cmp_ps(l2, _mm256_setzero_ps(), _CMP_GT_OQ),
                          _mm256_cmp_ps(l1, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
        const __m256 scaled = _mm256_and_ps(_mm256_cmp_ps(l2, _mm256_set1_ps(0x1p-60f), _CMP_GE_OQ),
                                            _mm256_cmp_ps(l2, _mm256_set1_ps(0x1p60f), _CMP_LE_OQ));
        const __m256 pass =
            _mm256_and_ps(_mm256_cmp_ps(l1, _mm256_mul_ps(l2, c.below_limit), _CMP_LT_OQ),
                          _mm256_cmp_ps(l1, _mm256_mul_ps(l2, c.above_one), _CMP_GT_OQ));
        const __m256 fail =
            _mm256_or_ps(_mm256_cmp_ps(l1, _mm256_mul_ps(l2, c.above_limit), _CMP_GT_OQ),
                         _mm256_cmp_ps(l1, _mm256_mul_ps(l2, c.below_one), _CMP_LT_OQ));
        const __m256 decided =
            _mm256_or_ps(_mm256_andnot_ps(finite, _mm256_castsi256_ps(_mm256_set1_epi32(-1))),
                         _mm256_and_ps(scaled, _mm256_or_ps(pass, fail)));
        if (_mm256_movemask_ps(decided) == 0xff) {
            const __m256 passed = _mm256_and_ps(_mm256_and_ps(pass, finite), scaled);
            return _mm256_and_si256(_mm256_castps_si256(passed), _mm256_set1_epi32(1));
        }
    }
    const shape_masks s_lo = decide4(low_half(l1), low_half(l2), c);
    const shape_masks s_hi = decide4(high_half(l1), high_half(l2), c);
    const __m256i decided = _mm256_and_si256(narrow_mask(s_lo.decided, s_hi.decided), c.fast);
    const __m256i pass = _mm256_and_si256(narrow_mask(s_lo.pass, s_hi.pass), decided);
    return _mm256_or_si256(_mm256_and_si256(pass, _mm256_set1_epi32(1)),
                           _mm256_andnot_si256(decided, _mm256_set1_epi32(2)));
}

[[gnu::target("avx2")]] lanes lanes_of(const conic_family& f, const member_constants& m) {
    return {_mm256_set1_ps(f.aa),
            _mm256_set1_ps(f.nxx),
            _mm256_set1_ps(f.bb),
            _mm256_set1_ps(f.nyy),
            _mm256_set1_ps(f.cc),
            _mm256_set1_ps(f.k1),
            _mm256_set1_ps(f.k2),
            _mm256_set1_pd(f.e0),
            _mm256_set1_pd(f.e1),
            _mm256_set1_pd(f.d0),
            _mm256_set1_pd(f.d1),
            _mm256_set1_pd(f.b0),
            _mm256_set1_pd(f.b1),
            _mm256_set1_ps(m.y.start),
            _mm256_set1_ps(m.y.width),
            _mm256_set1_ps(m.x.start),
            _mm256_set1_ps(m.x.width),
            _mm256_set1_epi32(m.ny),
            _mm256_set1_epi32(m.nx),
            _mm256_set1_pd(m.limit_sq),
            _mm256_set1_pd(m.one_sq),
            _mm256_set1_epi32(m.fast ? -1 : 0),
            _mm256_set1_ps(m.below_limit),
            _mm256_set1_ps(m.above_limit),
            _mm256_set1_ps(m.below_one),
            _mm256_set1_ps(m.above_one),
            m.single};
}

// For each of the 256 masks of eight lanes, the lanes whose bits are set,
// in order, one per byte from the lowest; the rest zero.
constexpr std::array<std::uint64_t, 256> make_pack_table() {
    std::array<std::uint64_t, 256> t{};
    for (unsigned m = 0; m < 256; ++m) {
        std::uint64_t lanes_of = 0;
        unsigned at = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if ((m >> lane) & 1u)
                lanes_of |= static_cast<std::uint64_t>(lane) << (8 * at++);
        t[m] = lanes_of;
    }
    return t;
}

constexpr std::array<std::uint64_t, 256> pack_table = make_pack_table();

// Stores the lanes of v whose mask bits are set at out, in order; writes
// all eight lanes (the caller leaves room) and returns how many count.
[[gnu::target("avx2"), gnu::always_inline]] inline std::size_t pack8(__m256i v, unsigned mask,
                                                                     std::uint32_t* out) {
    const __m256i order =
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(pack_table[mask])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(v, order));
    return static_cast<std::size_t>(__builtin_popcount(mask));
}

// Eight members' coefficients, stored at position i.
[[gnu::target("avx2"), gnu::always_inline]] inline void store8(const coefficients8& x,
                                                               std::size_t i,
                                                               const coefficient_arrays& out) {
    _mm256_storeu_ps(out.A + i, x.A);
    _mm256_storeu_ps(out.C + i, x.C);
    _mm256_storeu_ps(out.F + i, x.F);
    _mm256_storeu_ps(out.E + i, x.E);
    _mm256_storeu_ps(out.D + i, x.D);
    _mm256_storeu_ps(out.B + i, x.B);
}

[[gnu::target("avx2"), gnu::always_inline]] inline coefficients8 load8(const coefficient_arrays& in,
                                                                       std::size_t i) {
    return {_mm256_loadu_ps(in.A + i), _mm256_loadu_ps(in.C + i), _mm256_loadu_ps(in.F + i),
            _mm256_loadu_ps(in.E + i), _mm256_loadu_ps(in.D + i), _mm256_loadu_ps(in.B + i)};
}

}  // namespace

[[gnu::target("avx2")]] void member_keys_avx2(const conic_family& f, const float* lambda,
                                              std::size_t n, const member_constants& m,
                                              std::int32_t* key, const coefficient_arrays& out) {
    const lanes c = lanes_of(f, m);
    // The coefficients in one pass and the keys in another: each pass's
    // chain of dependent steps is shorter, so that more blocks are under
    // way at once. The last few members go in a full block, the spare
    // lanes repeating the last lambda, into the arrays' room beyond n.
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        store8(members8(c, _mm256_loadu_ps(lambda + i)), i, out);
    if (i < n) {
        float tail[8];
        for (std::size_t t = 0; t < 8; ++t)
            tail[t] = lambda[i + std::min(t, n - i - 1)];
        store8(members8(c, _mm256_loadu_ps(tail)), i, out);
    }
    for (i = 0; i < n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(key + i), keys8(c, load8(out, i)));
}

[[gnu::target("avx2")]] std::int32_t member_shapes_avx2(const coefficient_arrays& in,
                                                        const std::uint32_t* index,
                                                        std::size_t count,
                                                        const member_constants& m,
                                                        std::int32_t* shape) {
    if (count == 0)
        return 0;
    const conic_family none{};
    const lanes c = lanes_of(none, m);
    // A block at a time through the matrix, then through the double steps,
    // a stage at a time over up to `most` blocks: each stage's chain of
    // dependent steps is long, and blocks side by side keep the divider
    // and the square root busy. The last block repeats the last member.
    constexpr std::size_t most = 16;
    alignas(32) float sum[most * 8], diff_sq[most * 8], c_sq[most * 8];
    __m256i any = _mm256_setzero_si256();
    for (std::size_t k0 = 0; k0 < count; k0 += most * 8) {
        const std::size_t here = std::min(most * 8, count - k0);
        const std::size_t blocks = (here + 7) / 8;
        for (std::size_t b = 0; b < blocks; ++b) {
            alignas(32) float A[8], C[8], F[8], E[8], D[8], B[8];
            for (std::size_t t = 0; t < 8; ++t) {
                const std::uint32_t member = index[k0 + std::min(b * 8 + t, here - 1)];
                A[t] = in.A[member];
                C[t] = in.C[member];
                F[t] = in.F[member];
                E[t] = in.E[member];
                D[t] = in.D[member];
                B[t] = in.B[member];
            }
            const matrix8 x = matrix_of8({_mm256_load_ps(A), _mm256_load_ps(C), _mm256_load_ps(F),
                                          _mm256_load_ps(E), _mm256_load_ps(D), _mm256_load_ps(B)});
            _mm256_store_ps(sum + b * 8, x.sum);
            _mm256_store_ps(diff_sq + b * 8, x.diff_sq);
            _mm256_store_ps(c_sq + b * 8, x.c_sq);
        }
        for (std::size_t b = 0; b < blocks; ++b) {
            const __m256i s =
                shapes8(c, {_mm256_load_ps(sum + b * 8), _mm256_load_ps(diff_sq + b * 8),
                            _mm256_load_ps(c_sq + b * 8)});
            any = _mm256_or_si256(any, s);
            const std::size_t at = k0 + b * 8;
            if (at + 8 <= count) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(shape + at), s);
            } else {
                std::int32_t shapes[8];
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(shapes), s);
                std::memcpy(shape + at, shapes, (count - at) * sizeof(std::int32_t));
            }
        }
    }
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(any, 30))) != 0 ? 1 : 0;
}

[[gnu::target("avx2")]] std::size_t run_starts_avx2(const std::int32_t* key, std::size_t n,
                                                    std::uint32_t* starts) {
    if (n == 0)
        return 0;
    starts[0] = 0;
    std::size_t count = 1;
    if (n == 1)
        return count;
    // Step 1 starts a run whenever its cell lies in the grid; a later step
    // when its cell lies in the grid and differs from the step before's.
    starts[count] = 1;
    count += key[1] >= 0 ? 1 : 0;
    std::size_t i = 2;
    const __m256i minus_one = _mm256_set1_epi32(-1);
    const __m256i step = _mm256_set1_epi32(8);
    __m256i at = _mm256_setr_epi32(2, 3, 4, 5, 6, 7, 8, 9);
    for (; i + 8 <= n; i += 8, at = _mm256_add_epi32(at, step)) {
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key + i));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key + i - 1));
        const __m256i start = _mm256_andnot_si256(_mm256_cmpeq_epi32(now, before),
                                                  _mm256_cmpgt_epi32(now, minus_one));
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(start)));
        count += pack8(at, mask, starts + count);
    }
    for (; i < n; ++i) {
        starts[count] = static_cast<std::uint32_t>(i);
        count += key[i] >= 0 && key[i] != key[i - 1] ? 1 : 0;
    }
    return count;
}

}  // namespace center_votes
