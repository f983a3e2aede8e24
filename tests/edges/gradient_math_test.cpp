#include "edges/gradient_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "edges/canny_core.h"
#include "edges/row_passes.h"

namespace {

// How many pairs each bulk comparison draws: a few million in CI (an eighth
// of that under the sanitizers, which run unoptimised), or what
// EP_EQUIVALENCE_PAIRS says (the benchmark script asks for hundreds of
// millions).
std::size_t bulk_pairs(std::size_t ci_default) {
    if (const char* v = std::getenv("EP_EQUIVALENCE_PAIRS"))
        return std::strtoull(v, nullptr, 10);
#if defined(__SANITIZE_ADDRESS__)
    return ci_default / 8;
#else
    return ci_default;
#endif
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Float pairs of three kinds in turn: gradients as the detector makes them
// (up to a few hundred, many near each other so that both branches of the
// correction and its border are met), any finite float, and pairs of very
// different size (the sum case and its border).
struct pair_source {
    std::mt19937_64 rng{20240611};
    std::uniform_real_distribution<float> gradient{-400.0f, 400.0f};
    std::uniform_real_distribution<float> ratio{0.5f, 2.0f};
    std::uniform_int_distribution<int> exponent{-60, 60};

    void next(float& x, float& y, std::size_t i) {
        switch (i % 4) {
            case 0:
                x = gradient(rng);
                y = gradient(rng);
                break;
            case 1:  // |y| near |x| / sqrt(3), where the branch changes
                x = gradient(rng);
                y = x * 0.57735026f * ratio(rng) * 0.01f + x * 0.57735026f;
                break;
            case 2: {
                std::uint32_t a, b;
                do {
                    a = static_cast<std::uint32_t>(rng());
                    b = static_cast<std::uint32_t>(rng());
                    std::memcpy(&x, &a, 4);
                    std::memcpy(&y, &b, 4);
                } while (!std::isfinite(x) || !std::isfinite(y));
                break;
            }
            default:
                x = gradient(rng);
                y = std::ldexp(gradient(rng), exponent(rng));
        }
    }
};

TEST(gradient_length, start_up_check_passes_on_this_library) {
    // Where it fails the detector calls hypot itself, so the outputs hold
    // either way; here, on the library the algorithm was taken from, the
    // fast form must be in use.
    EXPECT_TRUE(hypot_matches_library());
}

TEST(gradient_length, equals_hypot_bit_for_bit_on_millions_of_pairs) {
    if (!hypot_matches_library())
        GTEST_SKIP() << "this C library's hypot is another algorithm; the detector calls it";
    const row_kernels avx2 = select_row_kernels(vector_path::avx2, true);
    const row_kernels fast = select_row_kernels(vector_path::fast, true);
    pair_source source;
    constexpr std::size_t block = 4096;
    std::vector<float> x(block), y(block);
    std::vector<double> vec(block), scalar(block);
    std::size_t differences = 0;
    const std::size_t n = bulk_pairs(4'000'000);
    for (std::size_t done = 0; done < n; done += block) {
        for (std::size_t i = 0; i < block; ++i)
            source.next(x[i], y[i], done + i);
        avx2.magnitudes(x.data(), y.data(), block, vec.data());
        fast.magnitudes(x.data(), y.data(), block, scalar.data());
        for (std::size_t i = 0; i < block; ++i) {
            const double want = std::hypot(static_cast<double>(x[i]), static_cast<double>(y[i]));
            if (!same_bits(vec[i], want) || !same_bits(scalar[i], want)) {
                if (differences++ < 5)
                    ADD_FAILURE() << std::hexfloat << x[i] << ", " << y[i] << ": hypot " << want
                                  << ", four wide " << vec[i] << ", one at a time " << scalar[i];
            }
        }
    }
    EXPECT_EQ(differences, 0u) << "of " << n << " pairs";
}

TEST(gradient_length, infinities_and_nan_go_to_hypot) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(gradient_length(inf, 1.0f), std::numeric_limits<double>::infinity());
    EXPECT_EQ(gradient_length(nan, inf), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(gradient_length(nan, 1.0f)));
}

// Directions within a hair of the border of every angle byte, at lengths
// from tiny to large, with the two signed zeros and the axes: the pairs
// where an arc tangent that is slightly off would change the byte.
struct border_source {
    std::mt19937_64 rng{7};
    std::uniform_int_distribution<int> byte{3, 253};
    std::uniform_real_distribution<double> offset{-1.0, 1.0};
    std::uniform_int_distribution<int> scale{-12, 0};
    std::uniform_real_distribution<double> length{0.01, 500.0};

    void next(float& x, float& y, std::size_t i) {
        if (i % 8 == 7) {
            std::uniform_real_distribution<float> any(-300.0f, 300.0f);
            x = any(rng);
            y = any(rng);
            return;
        }
        const double theta = (byte(rng) - 128) / 40.0 + offset(rng) * std::pow(10.0, scale(rng));
        const double len = length(rng);
        x = static_cast<float>(len * std::cos(theta));
        y = static_cast<float>(len * std::sin(theta));
        if (i % 64 == 3)
            y = i % 128 == 3 ? 0.0f : -0.0f;
        if (i % 64 == 5)
            x = i % 128 == 5 ? 0.0f : -0.0f;
    }
};

TEST(fast_angle_byte, start_up_check_passes) { EXPECT_TRUE(angle_matches_library()); }

TEST(fast_angle_byte, equals_atan2_byte_on_millions_of_pairs_at_byte_borders) {
    border_source source;
    std::size_t differences = 0;
    const std::size_t n = bulk_pairs(3'000'000);
    for (std::size_t i = 0; i < n; ++i) {
        float x, y;
        source.next(x, y, i);
        if (x == 0.0f && y == 0.0f)
            continue;
        const double gx = x, gy = y;
        const std::uint8_t want = angle_byte(gx, gy);
        const std::uint8_t got = fast_angle_byte(gx, gy);
        if (got != want && differences++ < 5)
            ADD_FAILURE() << std::hexfloat << x << ", " << y << ": atan2 byte " << int{want}
                          << ", fast " << int{got};
    }
    EXPECT_EQ(differences, 0u) << "of " << n << " pairs";
}

TEST(fast_angle_byte, four_and_eight_wide_forms_equal_atan2_at_byte_borders) {
    // The suppression passes compute the angle of every kept pixel. A row
    // whose magnitudes are m at even columns and 0 elsewhere, with nothing
    // above or below, keeps exactly the even columns (z = |q m| > 0 = t1 =
    // t2), so their orientation bytes show the angle forms at work.
    constexpr std::int32_t width = 1024;
    std::vector<float> gx(width + 2), gy(width + 2);
    std::vector<double> zero(width + 2, 0.0), mid(width + 2, 0.0);
    std::vector<std::uint8_t> mag(width + 2), orient(width + 2);
    for (std::int32_t c = 1; c <= width; c += 2)
        mid[static_cast<std::size_t>(c)] = 1.0;
    border_source source;
    std::size_t differences = 0, checked = 0;
    const std::size_t rounds = bulk_pairs(2'000'000) / width;
    for (const vector_path path : {vector_path::fast, vector_path::avx2}) {
        const row_kernels k = select_row_kernels(path, true);
        for (std::size_t round = 0; round < rounds; ++round) {
            for (std::int32_t c = 1; c <= width; ++c)
                source.next(gx[static_cast<std::size_t>(c)], gy[static_cast<std::size_t>(c)],
                            round * width + static_cast<std::size_t>(c));
            suppression_row row;
            row.gx = gx.data();
            row.gy = gy.data();
            row.up = zero.data();
            row.mid = mid.data();
            row.down = zero.data();
            row.c0 = 1;
            row.c1 = width;
            row.magnitude = mag.data();
            row.orientation = orient.data();
            k.suppress(row);
            for (std::int32_t c = 1; c <= width; c += 2) {
                const auto p = static_cast<std::size_t>(c);
                if (gx[p] == 0.0f && gy[p] == 0.0f)
                    continue;
                ++checked;
                const std::uint8_t want =
                    angle_byte(static_cast<double>(gx[p]), static_cast<double>(gy[p]));
                if (orient[p] != want && differences++ < 5)
                    ADD_FAILURE() << std::hexfloat << gx[p] << ", " << gy[p] << ": atan2 byte "
                                  << int{want} << ", pass " << int{orient[p]};
            }
        }
    }
    EXPECT_EQ(differences, 0u) << "of " << checked << " pixels";
}

}  // namespace
