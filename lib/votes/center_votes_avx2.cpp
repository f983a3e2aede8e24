// The AVX2 forms of the centre votes' member loop and of the vote scan.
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

[[gnu::target("avx2")]] inline __m256d low_half(__m256 v) {
    return _mm256_cvtps_pd(_mm256_castps256_ps128(v));
}

[[gnu::target("avx2")]] inline __m256d high_half(__m256 v) {
    return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1));
}

// The eight doubles of two halves rounded to single, low half first.
[[gnu::target("avx2")]] inline __m256 narrow(__m256d lo, __m256d hi) {
    return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo));
}

// Two masks of four 64-bit lanes as one of eight 32-bit lanes, low half
// first.
[[gnu::target("avx2")]] inline __m256i narrow_mask(__m256d lo, __m256d hi) {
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

[[gnu::target("avx2")]] inline shape_masks decide4(__m256d a, __m256d b, const lanes& c) {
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

// The first stage for eight members at eight lambdas: their coefficients
// (family_member), the centre's cell key (center, the quotients and
// cells_of: -1 outside the grid) and whether it lies in the grid (all ones
// or zero), and the single-precision sum, squared difference and squared
// off-diagonal of eigen_pair's matrix, which the second stage takes on.
struct stage_one {
    __m256 sum, diff_sq, c_sq;
    __m256i key, inside;
};

[[gnu::target("avx2")]] inline stage_one member_cells8(const lanes& c, __m256 lambda) {
    // family_member
    const __m256d half_lo = _mm256_mul_pd(low_half(lambda), _mm256_set1_pd(0.5));
    const __m256d half_hi = _mm256_mul_pd(high_half(lambda), _mm256_set1_pd(0.5));
    const __m256 A = _mm256_sub_ps(c.aa, _mm256_mul_ps(lambda, c.nxx));
    const __m256 C = _mm256_sub_ps(c.bb, _mm256_mul_ps(lambda, c.nyy));
    const __m256 F = _mm256_sub_ps(c.cc, _mm256_mul_ps(_mm256_mul_ps(lambda, c.k1), c.k2));
    const __m256 E = narrow(_mm256_add_pd(c.e0, _mm256_mul_pd(half_lo, c.e1)),
                            _mm256_add_pd(c.e0, _mm256_mul_pd(half_hi, c.e1)));
    const __m256 D = narrow(_mm256_add_pd(c.d0, _mm256_mul_pd(half_lo, c.d1)),
                            _mm256_add_pd(c.d0, _mm256_mul_pd(half_hi, c.d1)));
    const __m256 B = narrow(_mm256_sub_pd(c.b0, _mm256_mul_pd(half_lo, c.b1)),
                            _mm256_sub_pd(c.b0, _mm256_mul_pd(half_hi, c.b1)));

    // center, the cell quotients and cells_of
    const __m256 g = _mm256_sub_ps(_mm256_mul_ps(A, C), _mm256_mul_ps(B, B));
    const __m256 x0 = _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(B, E), _mm256_mul_ps(C, D)), g);
    const __m256 y0 = _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(B, D), _mm256_mul_ps(A, E)), g);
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

    // center_offset and eigen_pair up to its double-precision steps
    const __m256 h =
        _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(A, E), E),
                                    _mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(B, B), E), D)),
                      _mm256_mul_ps(_mm256_mul_ps(C, D), D));
    const __m256 k = _mm256_sub_ps(_mm256_div_ps(h, g), F);
    const __m256 a = _mm256_div_ps(A, k), b = _mm256_div_ps(C, k), cc = _mm256_div_ps(B, k);
    const __m256 diff = _mm256_sub_ps(a, b);
    return {_mm256_add_ps(a, b), _mm256_mul_ps(diff, diff), _mm256_mul_ps(cc, cc),
            _mm256_blendv_epi8(minus_one, cell, inside), inside};
}

// The second stage: the eigenvalues, shape_test::decide on them (1 pass, 0
// fail, 2 left to the exact ratio) and the gate, shape where the cell lies
// in the grid and 0 elsewhere.
[[gnu::target("avx2")]] inline __m256i member_gates8(const lanes& c, __m256 sum, __m256 diff_sq,
                                                     __m256 c_sq, __m256i inside) {
    const __m256d quarter = _mm256_set1_pd(0.25), one_half = _mm256_set1_pd(0.5);
    const __m256d mean_lo = _mm256_mul_pd(low_half(sum), one_half);
    const __m256d mean_hi = _mm256_mul_pd(high_half(sum), one_half);
    const __m256d r_lo =
        _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(low_half(diff_sq), quarter), low_half(c_sq)));
    const __m256d r_hi =
        _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(high_half(diff_sq), quarter), high_half(c_sq)));
    const __m256 l1 = narrow(_mm256_add_pd(mean_lo, r_lo), _mm256_add_pd(mean_hi, r_hi));
    const __m256 l2 = narrow(_mm256_sub_pd(mean_lo, r_lo), _mm256_sub_pd(mean_hi, r_hi));

    if (c.single) {
        // The single-precision test first (member_constants); the block
        // takes decide()'s own steps only when one of its members in the
        // grid is left undecided by it.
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
        const __m256 open_undecided = _mm256_andnot_ps(decided, _mm256_castsi256_ps(inside));
        if (_mm256_movemask_ps(open_undecided) == 0) {
            const __m256 passed = _mm256_and_ps(_mm256_and_ps(pass, finite), scaled);
            return _mm256_and_si256(_mm256_and_si256(_mm256_castps_si256(passed), inside),
                                    _mm256_set1_epi32(1));
        }
    }
    const shape_masks s_lo = decide4(low_half(l1), low_half(l2), c);
    const shape_masks s_hi = decide4(high_half(l1), high_half(l2), c);
    const __m256i decided = _mm256_and_si256(narrow_mask(s_lo.decided, s_hi.decided), c.fast);
    const __m256i pass = _mm256_and_si256(narrow_mask(s_lo.pass, s_hi.pass), decided);
    const __m256i shape = _mm256_or_si256(_mm256_and_si256(pass, _mm256_set1_epi32(1)),
                                          _mm256_andnot_si256(decided, _mm256_set1_epi32(2)));
    return _mm256_and_si256(shape, inside);
}

// Both stages for the members at lambda[0 .. 8 * blocks), a stage at a time
// over all the blocks: each stage's chain of dependent steps is long, and
// blocks side by side keep the divider and the square root busy. key and
// open receive 8 * blocks values; returns the OR of the gates.
[[gnu::target("avx2")]] inline __m256i member_blocks(const lanes& c, const float* lambda,
                                                     std::size_t blocks, std::int32_t* key,
                                                     std::int32_t* open) {
    constexpr std::size_t most = 16;
    alignas(32) float sum[most * 8], diff_sq[most * 8], c_sq[most * 8];
    alignas(32) std::int32_t inside[most * 8];
    __m256i any_open = _mm256_setzero_si256();
    for (std::size_t b0 = 0; b0 < blocks; b0 += most) {
        const std::size_t count = std::min(most, blocks - b0);
        for (std::size_t b = 0; b < count; ++b) {
            const std::size_t at = (b0 + b) * 8;
            const stage_one s = member_cells8(c, _mm256_loadu_ps(lambda + at));
            _mm256_store_ps(sum + b * 8, s.sum);
            _mm256_store_ps(diff_sq + b * 8, s.diff_sq);
            _mm256_store_ps(c_sq + b * 8, s.c_sq);
            _mm256_store_si256(reinterpret_cast<__m256i*>(inside + b * 8), s.inside);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(key + at), s.key);
        }
        for (std::size_t b = 0; b < count; ++b) {
            const __m256i o =
                member_gates8(c, _mm256_load_ps(sum + b * 8), _mm256_load_ps(diff_sq + b * 8),
                              _mm256_load_ps(c_sq + b * 8),
                              _mm256_load_si256(reinterpret_cast<const __m256i*>(inside + b * 8)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(open + (b0 + b) * 8), o);
            any_open = _mm256_or_si256(any_open, o);
        }
    }
    return any_open;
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
[[gnu::target("avx2")]] inline std::size_t pack8(__m256i v, unsigned mask, std::int32_t* out) {
    const __m256i order =
        _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(pack_table[mask])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permutevar8x32_epi32(v, order));
    return static_cast<std::size_t>(__builtin_popcount(mask));
}

}  // namespace

[[gnu::target("avx2")]] std::int32_t family_cells_avx2(const conic_family& f, const float* lambda,
                                                       std::size_t n, const member_constants& m,
                                                       std::int32_t* key, std::int32_t* open) {
    const lanes c{_mm256_set1_ps(f.aa),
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
    const std::size_t whole = n / 8;
    __m256i any_open = member_blocks(c, lambda, whole, key, open);
    const std::size_t i = whole * 8;
    if (i < n) {
        // The last few members in a full block, the spare lanes repeating
        // the last lambda; only the members' own lanes are kept.
        const std::size_t rest = n - i;
        float tail[8];
        for (std::size_t t = 0; t < 8; ++t)
            tail[t] = lambda[i + std::min(t, rest - 1)];
        std::int32_t keys[8], opens[8];
        any_open = _mm256_or_si256(any_open, member_blocks(c, tail, 1, keys, opens));
        std::memcpy(key + i, keys, rest * sizeof(std::int32_t));
        std::memcpy(open + i, opens, rest * sizeof(std::int32_t));
    }
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(any_open, 30))) != 0 ? 1 : 0;
}

[[gnu::target("avx2")]] void vote_changes_avx2(const std::int32_t* key, const std::int32_t* open,
                                               std::size_t n, std::int32_t* list,
                                               std::int32_t* voted, std::span<std::int32_t> grid,
                                               std::int32_t weight) {
    if (n == 0)
        return;
    // list: the key of step 1, then the keys of the later open steps in
    // order. Each entry after the first is an open step, and the entry
    // before it the cell of the last open step before it (or step 1's):
    // the step votes exactly when the two differ.
    list[0] = key[0];
    std::size_t length = 1;
    std::size_t i = 1;
    const __m256i zero = _mm256_setzero_si256();
    for (; i + 8 <= n; i += 8) {
        const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key + i));
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(open + i));
        const unsigned shut = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(o, zero))));
        length += pack8(k, ~shut & 0xffu, list + length);
    }
    for (; i < n; ++i) {
        list[length] = key[i];
        length += open[i] != 0 ? 1 : 0;
    }
    // The voted cells, packed in step order, then their votes: the
    // branches stay as predictable as the count of votes.
    std::size_t votes = 0;
    if (open[0] != 0)
        voted[votes++] = key[0];
    std::size_t j = 1;
    for (; j + 8 <= length; j += 8) {
        const __m256i now = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(list + j));
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(list + j - 1));
        const unsigned same = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(now, before))));
        votes += pack8(now, ~same & 0xffu, voted + votes);
    }
    for (; j < length; ++j) {
        voted[votes] = list[j];
        votes += list[j] != list[j - 1] ? 1 : 0;
    }
    for (std::size_t v = 0; v < votes; ++v)
        add_vote(grid[static_cast<std::size_t>(voted[v])], weight);
}

}  // namespace center_votes
