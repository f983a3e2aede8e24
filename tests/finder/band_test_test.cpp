// The band test that picks the edge points near a curve: the AVX2 form
// gives the plain form's flags point for point, on points spread about
// curves of every kind, right at the band's edge and at the conic's own
// degenerate points; and the flags mean what they say.

#include "finder/band_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using finder::edge_point;

TEST(band_flags, the_avx2_form_gives_the_plain_flags) {
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const finder::ellipse shapes[] = {{40.0, 30.0, 20.0, 20.0, 0.0},
                                      {500.5, 200.25, 300.0, 12.0, 0.7},
                                      {3000.0, 2000.0, 4.0, 2.0, -1.3},
                                      {10.0, 10.0, 1.0, 0.8, 0.2}};
    for (const finder::ellipse& e : shapes) {
        const finder::conic k = finder::to_conic(e);
        std::vector<edge_point> points;
        // Points about the curve, a few on its centre (the gradient 0 there),
        // some not finite, in runs of every length against the vector width.
        for (int i = 0; i < 4003; ++i) {
            const double t = 6.283185307179586 * unit(random), r = 0.5 + unit(random);
            const double u = e.a * r * std::cos(t), v = e.b * r * std::sin(t);
            const float x =
                static_cast<float>(e.cx + u * std::cos(e.theta) - v * std::sin(e.theta));
            const float y =
                static_cast<float>(e.cy + u * std::sin(e.theta) + v * std::cos(e.theta));
            points.push_back({x, y, 1.0f, 0.0f, 10.0f, 1.0f});
        }
        points.push_back({static_cast<float>(e.cx), static_cast<float>(e.cy), 1, 0, 1, 1});
        points.push_back({std::numeric_limits<float>::quiet_NaN(), 1.0f, 1, 0, 1, 1});
        points.push_back({std::numeric_limits<float>::infinity(), 1.0f, 1, 0, 1, 1});
        for (const double tolerance : {0.0, 0.5, 1.5, 4.0, 1e6}) {
            for (const std::size_t n : {std::size_t{0}, std::size_t{3}, points.size()}) {
                // Bits; one word more, which nothing must write.
                std::vector<std::uint64_t> plain(n / 64 + 2, 9), wide(n / 64 + 2, 9);
                std::vector<double> plain_d(n + 1, 7), wide_d(n + 1, 7), plain_c(n + 1, 7),
                    wide_c(n + 1, 7);
                const std::size_t a = finder::band_flags_plain(
                    points.data(), n, k, tolerance, plain.data(), plain_d.data(), plain_c.data());
                const std::size_t b = finder::band_flags_avx2(
                    points.data(), n, k, tolerance, wide.data(), wide_d.data(), wide_c.data());
                EXPECT_EQ(a, b) << tolerance;
                EXPECT_EQ(plain, wide) << tolerance;
                EXPECT_EQ(wide.back(), 9u);
                EXPECT_EQ(wide_d[n], 7.0);
                for (std::size_t i = 0; i < n; ++i)
                    if ((plain[i / 64] >> (i % 64)) & 1) {
                        // The same bits: the fits' sums depend on them.
                        EXPECT_EQ(plain_d[i], wide_d[i]) << i;
                        EXPECT_EQ(plain_c[i], wide_c[i]) << i;
                    }
            }
        }
    }
}

TEST(band_flags, flags_the_points_within_the_distance) {
    const finder::ellipse circle{0.0, 0.0, 10.0, 10.0, 0.0};
    const finder::conic k = finder::to_conic(circle);
    // On the x axis the Sampson distance of a circle is (x^2 - r^2) / 2x.
    const std::vector<edge_point> points = {{10.0f, 0, 1, 0, 1, 1}, {10.9f, 0, 1, 0, 1, 1},
                                            {11.2f, 0, 1, 0, 1, 1}, {9.2f, 0, 1, 0, 1, 1},
                                            {8.5f, 0, 1, 0, 1, 1},  {0.0f, 0, 1, 0, 1, 1},
                                            {-10.5f, 0, 1, 0, 1, 1}};
    std::uint64_t in[1];
    std::vector<double> distance(points.size()), cosine(points.size());
    EXPECT_EQ(finder::band_flags(points.data(), points.size(), k, 1.0, in, distance.data(),
                                 cosine.data()),
              4u);
    EXPECT_EQ(in[0], 0b1001011u);  // points 0, 1, 3 and 6
    EXPECT_NEAR(distance[1], (10.9 * 10.9 - 100.0) / 21.8, 1e-5);
    EXPECT_NEAR(distance[3], (9.2 * 9.2 - 100.0) / 18.4, 1e-5);
    EXPECT_DOUBLE_EQ(cosine[0], 1.0);   // the gradient (1, 0) along the outward normal
    EXPECT_DOUBLE_EQ(cosine[6], -1.0);  // and against it on the far side
}

}  // namespace
