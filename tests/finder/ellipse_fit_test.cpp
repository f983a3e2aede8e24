/*
 * Checks the ellipse geometry and fitting functions against shapes whose parameters are known
 * exactly. Sample points are generated from an ellipse, fitted to a conic and turned back into an
 * ellipse, which must agree with the start; a conic or point set that gives no ellipse must yield
 * an empty optional. Closed-form values check distance, perimeter and area, and the last test
 * holds the AVX2 sums to exact equality with the plain ones.
 */
#include "finder/ellipse_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace {

using finder::ellipse;

// Tests pick the first two entries by index, so new shapes belong at the end. Each has a >= b.
const ellipse shapes[] = {
    {10.0, 20.0, 5.0, 5.0, 0.0},                 // a circle
    {-3.5, 7.25, 40.0, 10.0, 0.3},               // ratio 4
    {100.0, 50.0, 12.0, 11.0, -1.2},             // nearly round, tilted
    {0.0, 0.0, 8.0, 3.0, std::numbers::pi / 2},  // along y
    {250.0, 300.0, 300.0, 150.0, -0.01},
};

void expect_same(const ellipse& got, const ellipse& want, double tolerance) {
    EXPECT_NEAR(got.cx, want.cx, tolerance);
    EXPECT_NEAR(got.cy, want.cy, tolerance);
    EXPECT_NEAR(got.a, want.a, tolerance);
    EXPECT_NEAR(got.b, want.b, tolerance);
    // A circle has no meaningful tilt, so the angle counts only when the axes differ by more than
    // 0.1%; the first shape alone skips it.
    if (want.a > 1.001 * want.b) {
        // A tilt of -pi/2 is the same axis as pi/2 though the two differ by pi, so the difference
        // is folded before it is compared.
        EXPECT_NEAR(std::fabs(finder::fold_angle(got.theta - want.theta)), 0.0, tolerance);
    }
}

std::vector<finder::weighted_point> points_on(const ellipse& e, double from, double to, int n) {
    std::vector<finder::weighted_point> p;
    for (int i = 0; i < n; ++i) {
        double x, y, nx, ny;
        // Both ends are included, so n must be at least 2: from 0 to 1 with n = 5 gives 0, 0.25,
        // 0.5, 0.75, 1. The normal is discarded.
        finder::ellipse_point(e, from + (to - from) * i / (n - 1), x, y, nx, ny);
        p.push_back({x, y, 1.0});
    }
    return p;
}

TEST(ellipse_conic, round_trips_through_the_conic) {
    for (const ellipse& e : shapes) {
        SCOPED_TRACE(testing::Message() << e.a << " x " << e.b << " at " << e.theta);
        const auto back = finder::to_ellipse(finder::to_conic(e));
        ASSERT_TRUE(back.has_value());
        expect_same(*back, e, 1e-9);
        // Any multiple of the conic is the same ellipse.
        finder::conic k = finder::to_conic(e);
        // The negative factor also flips the sign of the conic, so the conversion may not rely on
        // which side is positive.
        for (double* v : {&k.A, &k.B, &k.C, &k.D, &k.E, &k.F})
            *v *= -3.0;
        expect_same(*finder::to_ellipse(k), e, 1e-9);
    }
}

TEST(ellipse_conic, refuses_conics_that_are_no_ellipse) {
    EXPECT_FALSE(finder::to_ellipse({1, 0, -1, 0, 0, -1}));  // hyperbola
    EXPECT_FALSE(finder::to_ellipse({1, 0, 1, 0, 0, 1}));    // no real points
    // This is (x + y)^2 = 1, the lines x + y = 1 and x + y = -1; B^2 - 4AC is 0.
    EXPECT_FALSE(finder::to_ellipse({1, 2, 1, 0, 0, -1}));   // parallel lines
    EXPECT_FALSE(finder::to_ellipse({}));
}

TEST(fit_ellipse_conic, recovers_an_ellipse_from_all_or_part_of_its_perimeter) {
    for (const ellipse& e : shapes) {
        SCOPED_TRACE(testing::Message() << e.a << " x " << e.b << " at " << e.theta);
        // A full turn, then 120 degrees of the parameter.
        for (const double span : {2 * std::numbers::pi, std::numbers::pi / 1.5}) {
            const auto k = finder::fit_ellipse_conic(points_on(e, 0.4, 0.4 + span, 40));
            ASSERT_TRUE(k.has_value());
            expect_same(*finder::to_ellipse(*k), e, 1e-6 * e.a);
        }
    }
}

TEST(fit_ellipse_conic, weights_leave_out_what_they_zero_and_degenerate_sets_fail) {
    std::vector<finder::weighted_point> p = points_on(shapes[1], 0, 6, 30);
    p.push_back({500.0, -400.0, 0.0});  // an outlier of weight 0
    expect_same(*finder::to_ellipse(*finder::fit_ellipse_conic(p)), shapes[1], 1e-6);

    std::vector<finder::weighted_point> line;
    for (int i = 0; i < 10; ++i)
        line.push_back({1.0 * i, 2.0 * i + 1, 1.0});
    EXPECT_FALSE(finder::fit_ellipse_conic(line).has_value());
    // Five points spread over one radian lie exactly on a circle, yet the fit must refuse them.
    EXPECT_FALSE(finder::fit_ellipse_conic(points_on(shapes[0], 0, 1, 5)).has_value());
}

TEST(sampson_distance, is_the_signed_distance_near_the_curve) {
    const finder::conic circle = finder::to_conic({0.0, 0.0, 10.0, 10.0, 0.0});
    EXPECT_NEAR(finder::sampson_distance(circle, 10.0, 0.0), 0.0, 1e-12);
    // Half a pixel out and in: (r^2 - 100) / (2 r) over the conic's scale.
    EXPECT_NEAR(finder::sampson_distance(circle, 10.5, 0.0), 0.5 * 20.5 / 21.0, 1e-12);
    // Inside the circle the sign is negative: (90.25 - 100) / 19 is about -0.513.
    EXPECT_NEAR(finder::sampson_distance(circle, 0.0, -9.5), -0.5 * 19.5 / 19.0, 1e-12);
}

TEST(perimeter, matches_the_circle_and_a_known_ellipse) {
    EXPECT_NEAR(finder::perimeter({0, 0, 3, 3, 0}), 6 * std::numbers::pi, 1e-12);
    // The perimeter of a 2:1 ellipse with a = 2 is 9.688448...
    EXPECT_NEAR(finder::perimeter({0, 0, 2, 1, 0.7}), 9.688448, 1e-5);
    EXPECT_NEAR(finder::area({0, 0, 2, 1, 0.7}), 2 * std::numbers::pi, 1e-12);
}

}  // namespace

namespace {

TEST(scatter, the_avx2_form_gives_the_plain_sums) {
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 on this processor";
    // Points of every weight and spread, a zero weight and a huge one among
    // them, and sets of every length about the vector width.
    std::vector<finder::weighted_point> points;
    double v = 0.37;
    for (int i = 0; i < 257; ++i) {
        v = std::fmod(v * 97.13 + 0.61, 1.0);
        points.push_back(
            {500.0 * v - 40.0, 300.0 * std::fmod(v * 13.7, 1.0), i % 17 == 0 ? 0.0 : v});
    }
    // Beside this weight small terms vanish in rounding, so a different order of addition can
    // change the sums. Index 5 is within the sets of 6 and 257.
    points[5].w = 1e30;
    // AVX2 holds four doubles, and 1, 6 and 257 all leave a remainder.
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{6}, points.size()}) {
        const std::span<const finder::weighted_point> some(points.data(), n);
        const finder::scatter_sums a = finder::scatter_plain(some, 210.5, 140.25, 0.01);
        const finder::scatter_sums b = finder::scatter_avx2(some, 210.5, 140.25, 0.01);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // The same bits: the fit's results depend on them.
                EXPECT_EQ(a.quadratic[i][j], b.quadratic[i][j]) << n << " points, " << i << j;
                EXPECT_EQ(a.mixed[i][j], b.mixed[i][j]) << n << " points, " << i << j;
                EXPECT_EQ(a.linear[i][j], b.linear[i][j]) << n << " points, " << i << j;
            }
    }
}

}  // namespace
