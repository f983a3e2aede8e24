#include "votes/step_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "votes/area_orient_votes.h"

namespace {

// The shape test as the plain vote step writes it.
bool plain_shape(float l1, float l2, float max_ratio) {
    const float r = static_cast<float>((1.0 / std::sqrt(static_cast<double>(l2))) /
                                       (1.0 / std::sqrt(static_cast<double>(l1))));
    return r<max_ratio&& static_cast<double>(r)> 1.0;
}

TEST(shape_test, decides_as_the_axis_ratio_near_both_thresholds_and_beyond) {
    // Eigenvalue pairs whose ratio r = sqrt(l1 / l2) lies within a few
    // units of the last place of the limit and of 1, far from both, and
    // degenerate ones (l2 <= 0, infinities, NaN).
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> scale(1e-20, 1e20), jitter(-1e-6, 1e-6);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float max_ratio : {500.0f, 2.5f, 1.0000001f, 1.0f, 0.5f, inf, nan}) {
        SCOPED_TRACE(max_ratio);
        const shape_test test(max_ratio);
        std::size_t decided = 0, total = 0;
        auto check = [&](float l1, float l2) {
            ++total;
            const std::int32_t d = test.decide(l1, l2);
            const bool want = plain_shape(l1, l2, max_ratio);
            EXPECT_EQ(test.exact(l1, l2), want) << l1 << " " << l2;
            if (d != 2) {
                ++decided;
                EXPECT_EQ(d == 1, want) << std::hexfloat << l1 << " " << l2;
            }
        };
        for (int i = 0; i < 200000; ++i) {
            const double l2 = scale(rng);
            const double target = i % 3 == 0 ? 500.0 : i % 3 == 1 ? 1.0 : 2.5;
            const double r = target * (1.0 + (i % 2 == 0 ? jitter(rng) : 1e3 * jitter(rng)));
            const auto f2 = static_cast<float>(l2);
            const auto f1 = static_cast<float>(r * r * l2);
            check(std::max(f1, f2), std::min(f1, f2));
            check(std::nextafter(f2, inf), f2);
        }
        for (const float l2 : {0.0f, -1.0f, 1e-45f, inf, nan})
            for (const float l1 : {1.0f, 1e30f, inf, nan})
                check(l1, l2);
        if (max_ratio == 500.0f) {
            EXPECT_GT(decided, total * 9 / 10);
        }
    }
}

TEST(vote_changes, votes_as_the_reference_cell_rule) {
    std::mt19937 rng(12);
    for (int trial = 0; trial < 2000; ++trial) {
        const std::size_t n = 1 + rng() % 600;
        std::vector<std::int32_t> key(n), open(n);
        // Few distinct cells and runs of equal ones, as a sweep makes.
        std::int32_t cell = static_cast<std::int32_t>(rng() % 10) - 1;
        for (std::size_t i = 0; i < n; ++i) {
            if (rng() % 4 == 0)
                cell = static_cast<std::int32_t>(rng() % 10) - 1;
            key[i] = cell;
            open[i] = cell >= 0 && rng() % 3 != 0 ? 1 : 0;
        }
        std::vector<std::int32_t> grid(10, 0), want(10, 0);
        vote_changes(key.data(), open.data(), n, grid, 7);
        reference_cell<1> ref;
        for (std::size_t i = 0; i < n; ++i)
            if (ref.step(static_cast<std::int32_t>(i + 1), {key[i]}, open[i] != 0))
                want[static_cast<std::size_t>(key[i])] += 7;
        ASSERT_EQ(grid, want) << "trial " << trial;
    }
}

TEST(orientation_index_table, finds_the_cell_of_the_arc_tangent_for_every_ratio) {
    // Ratios spread over many magnitudes of both signs, and within a few
    // floats of every threshold, on the default axis and on narrow,
    // shifted, one-cell and decreasing ones, and on axes so narrow that the
    // cell quotient of the steepest angles leaves the 32-bit range (there
    // the cell index is no cell on both sides of the axis, not monotonic).
    const struct {
        float start, end;
        std::int32_t cells;
    } axes[] = {
        {static_cast<float>(-1.5707963267948966), static_cast<float>(1.5707963267948966), 100},
        {-1.0f, 1.2f, 37},
        {0.2f, 0.3f, 7},
        {-3.0f, 3.0f, 1},
        {1.0f, -1.0f, 10},
        {-1.03866256e-34f, 8.26519465e-40f, 43},
        {-1e-12f, 1e-12f, 20},
        {1.5f, 1.5f + 1e-6f, 9}};
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (const auto& a : axes) {
        SCOPED_TRACE(testing::Message() << a.start << " " << a.end << " " << a.cells);
        const axis_cells cells(ellipse_pairs::axis{a.start, a.end, a.cells});
        const area_orient_votes::orientation_index_table table(cells, a.cells);
        auto want = [&](float v) -> std::int32_t {
            const std::int64_t io = cells(static_cast<float>(std::atan(static_cast<double>(v))));
            return io > 0 && io < a.cells ? static_cast<std::int32_t>(io) : -1;
        };
        std::vector<float> values;
        for (int i = 0; i < 200000; ++i)
            values.push_back(std::ldexp(mantissa(rng), exponent(rng)));
        for (int j = 0; j <= a.cells; ++j) {  // around each cell border, through tan
            const double border =
                static_cast<double>(a.start) + j * (static_cast<double>(a.end) - a.start) / a.cells;
            float v = static_cast<float>(std::tan(border));
            for (int s = 0; s < 8; ++s)
                v = std::nextafter(v, -std::numeric_limits<float>::infinity());
            for (int s = 0; s < 16;
                 ++s, v = std::nextafter(v, std::numeric_limits<float>::infinity()))
                values.push_back(v);
        }
        for (const float v :
             {0.0f, -0.0f, std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
            values.push_back(v);
        std::int32_t guess = 0;
        for (const float v : values) {
            const std::int32_t got = table.inside_index(v, guess);
            ASSERT_EQ(got, want(v)) << std::hexfloat << v;
            guess = got < 0 ? guess : got;
        }
    }
}

}  // namespace
