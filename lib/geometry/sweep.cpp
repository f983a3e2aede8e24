#include "geometry/sweep.h"

#include <algorithm>
#include <cmath>

strong_columns list_strong_columns(std::span<const std::uint8_t> magnitude, std::int32_t rows,
                                   std::int32_t cols, std::int32_t threshold) {
    strong_columns s;
    s.row_start.reserve(static_cast<std::size_t>(rows) + 1);
    s.row_start.push_back(0);
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::uint8_t* row =
            magnitude.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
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
    const std::int64_t half = box_width / 2;
    std::int64_t count = 0;
    if (half <= 0)
        return count;
    const std::int32_t* columns = strong.columns.data();
    for (std::int64_t i = 0; i < rows && count <= most; ++i) {
        const std::int32_t* p1_begin = columns + strong.row_start[static_cast<std::size_t>(i)];
        const std::int32_t* p1_end = columns + strong.row_start[static_cast<std::size_t>(i + 1)];
        const std::int64_t j_end = std::min<std::int64_t>(i + box_height, rows);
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
        const double t = std::tan(static_cast<double>(byte - 128) * 0.025);
        slope[static_cast<std::size_t>(byte)] = static_cast<float>(static_cast<double>(ratio) * t);
    }
    return slope;
}

void lambda_sequences(std::span<const float> lambda_step, std::int32_t steps, float* out) {
    const std::size_t n = lambda_step.size();
    const auto length = static_cast<std::size_t>(std::max(steps, 0));
    constexpr std::size_t ways = 8;
    for (std::size_t p0 = 0; p0 < n; p0 += ways) {
        const std::size_t w = std::min(ways, n - p0);
        float l[ways], step[ways];
        for (std::size_t q = 0; q < w; ++q)
            l[q] = step[q] = lambda_step[p0 + q];
        for (std::size_t s = 0; s < length; ++s)
            for (std::size_t q = 0; q < w; ++q) {
                out[(p0 + q) * length + s] = l[q];
                l[q] = l[q] + step[q];
            }
    }
}

// The member loops, each built for AVX2 as well and chosen when the
// program starts; the functions the header declares call them. Kept
// internal, so that every compiler gives each one resolver.
namespace {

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
