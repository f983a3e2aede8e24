/*
 * Pins the conic functions on hand-made shapes and on random point pairs. lambda_range bounds the
 * family's parameter, intermed_calc turns a parameter within that bound into six coefficients, and
 * center, area, eccen and orientation read the shape back from them. Results that floats hold
 * exactly are compared exactly, the others within a tolerance. A conic and its negation are the
 * same curve, so the shape functions must not depend on the sign.
 */
#include "geometry/conic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace {

// The conic's left-hand side at (x, y), in double.
double value_at(const conic_coeffs& c, double x, double y) {
    return c.A * x * x + 2.0 * c.B * x * y + c.C * y * y + 2.0 * c.D * x + 2.0 * c.E * y + c.F;
}

// Braces fill conic_coeffs in the order A, C, F, E, D, B, not alphabetically; the literals in the
// tests below rely on it too.
conic_coeffs negated(const conic_coeffs& c) { return {-c.A, -c.C, -c.F, -c.E, -c.D, -c.B}; }

TEST(conic_family, worked_example_is_the_circle_through_both_points) {
    EXPECT_EQ(lambda_range(0, 0, 1, 1, 1, 0, -1, 1), 1.0f);
    // The chord is y = 0 and the tangents are x + y = 0 and 1 - x + y = 0, so the member is y^2 -
    // lambda (x + y)(1 - x + y). At 0.5 that is 0.5 x^2 + 0.5 y^2 - 0.5 x - 0.5 y, with squared
    // radius 0.5.
    const conic_coeffs c = intermed_calc(0, 0, 1, 1, 1, 0, -1, 1, 0.5f);
    EXPECT_EQ(c.A, 0.5f);
    EXPECT_EQ(c.C, 0.5f);
    EXPECT_EQ(c.F, 0.0f);
    EXPECT_EQ(c.E, -0.25f);
    EXPECT_EQ(c.D, -0.25f);
    EXPECT_EQ(c.B, 0.0f);
    float x0, y0;
    center(x0, y0, c);
    EXPECT_EQ(x0, 0.5f);
    EXPECT_EQ(y0, 0.5f);
    EXPECT_FLOAT_EQ(area(c), static_cast<float>(std::numbers::pi / 2));
}

TEST(conic_family, every_member_passes_through_both_points_either_way_round) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(0.0f, 1.0f), dir(-3.0f, 3.0f), frac(0.05f, 0.95f);
    for (int trial = 0; trial < 200; ++trial) {
        const float x1 = pos(rng), y1 = pos(rng), x2 = pos(rng), y2 = pos(rng);
        const float n1x = dir(rng), n1y = dir(rng), n2x = dir(rng), n2y = dir(rng);
        const float lmax = lambda_range(x1, y1, n1x, n1y, x2, y2, n2x, n2y);
        EXPECT_EQ(lmax, lambda_range(x2, y2, n2x, n2y, x1, y1, n1x, n1y));
        // The fraction keeps lambda off both ends of its range; at 0 the conic is only the doubled
        // chord.
        const float lambda = lmax * frac(rng);
        const conic_coeffs c = intermed_calc(x1, y1, n1x, n1y, x2, y2, n2x, n2y, lambda);
        // The coefficients grow with the random normals, so residuals are judged relative to their
        // sum.
        const double scale = std::fabs(c.A) + std::fabs(c.B) + std::fabs(c.C) + std::fabs(c.D) +
                             std::fabs(c.E) + std::fabs(c.F);
        EXPECT_NEAR(value_at(c, x1, y1) / scale, 0.0, 1e-5);
        EXPECT_NEAR(value_at(c, x2, y2) / scale, 0.0, 1e-5);
        const conic_coeffs s = intermed_calc(x2, y2, n2x, n2y, x1, y1, n1x, n1y, lambda);
        for (auto [a, b] :
             {std::pair{c.A, s.A}, {c.B, s.B}, {c.C, s.C}, {c.D, s.D}, {c.E, s.E}, {c.F, s.F}})
            EXPECT_NEAR(a, b, 1e-5 * scale);
    }
}

TEST(conic_family, scaling_a_normal_rescales_the_parameter) {
    // Doubling a normal doubles the tangent product that lambda multiplies, so half the lambda
    // gives the same conic.
    const float l1 = lambda_range(0.1f, 0.2f, 1.0f, 0.5f, 0.4f, 0.35f, -1.0f, 0.25f);
    const float l2 = lambda_range(0.1f, 0.2f, 2.0f, 1.0f, 0.4f, 0.35f, -1.0f, 0.25f);
    EXPECT_FLOAT_EQ(l2, l1 / 2.0f);
}

TEST(conic_family, parallel_normals_and_lambda_zero_are_degenerate) {
    EXPECT_TRUE(std::isinf(lambda_range(0, 0, 1, 0, 1, 0, -1, 0)));
    const conic_coeffs chord = intermed_calc(0, 0, 1, 1, 1, 0, -1, 1, 0.0f);
    float x0, y0;
    center(x0, y0, chord);
    EXPECT_FALSE(std::isfinite(x0) && std::isfinite(y0));
    EXPECT_FALSE(std::isfinite(area(chord)));
}

TEST(area, is_pi_a_b_whatever_the_sign) {
    const conic_coeffs e{1.0f / 9.0f, 1.0f / 4.0f, -1.0f, 0, 0, 0};  // a = 3, b = 2
    EXPECT_FLOAT_EQ(area(e), static_cast<float>(6 * std::numbers::pi));
    EXPECT_EQ(area(negated(e)), area(e));
    EXPECT_TRUE(std::isnan(area({1, -1, -1, 0, 0, 0})));  // a hyperbola
}

TEST(eigen_value, gives_the_larger_first) {
    float l1, l2;
    // The matrix [[2, 1], [1, 2]] has eigenvalues 2 + 1 and 2 - 1.
    eigen_value(l1, l2, 2, 2, 1);
    EXPECT_EQ(l1, 3.0f);
    EXPECT_EQ(l2, 1.0f);
    eigen_value(l1, l2, 5, 3, 0);
    EXPECT_EQ(l1, 5.0f);
    EXPECT_EQ(l2, 3.0f);
}

TEST(eccen, is_the_axis_ratio) {
    const conic_coeffs circle{1, 1, -1, 0, 0, 0};
    const conic_coeffs two_to_one{0.25f, 1, -1, 0, 0, 0};
    EXPECT_EQ(eccen(circle), 1.0f);
    EXPECT_EQ(eccen(two_to_one), 2.0f);
    EXPECT_EQ(eccen(negated(two_to_one)), 2.0f);
    EXPECT_FALSE(eccen({1, -1, -1, 0, 0, 0}) > 1.0f);  // no ellipse: fails "1 < ratio"
}

TEST(orientation, is_the_angle_of_the_major_axis) {
    // The smaller eigenvalue, 1, belongs to the direction (1, -1) and gives the longer axis, hence
    // -pi/4.
    const conic_coeffs e{2, 2, -1, 0, 0, 1};
    EXPECT_FLOAT_EQ(orientation(e), static_cast<float>(-std::numbers::pi / 4));
    // Shifted to the centre (0.3, -0.2): D = -(A x + B y), E = -(B x + C y).
    const conic_coeffs shifted{
        2, 2, 2 * 0.09f + 2 * 0.04f - 2 * 0.06f - 1, -(0.3f - 0.4f), -(0.6f - 0.2f), 1};
    EXPECT_FLOAT_EQ(orientation(shifted), orientation(e));
    EXPECT_FLOAT_EQ(orientation(negated(e)), orientation(e));
    // B = 0: major axis along y gives +-pi/2, along x (or a circle) no number.
    EXPECT_FLOAT_EQ(std::fabs(orientation({4, 1, -1, 0, 0, 0})),
                    static_cast<float>(std::numbers::pi / 2));
    EXPECT_TRUE(std::isnan(orientation({1, 4, -1, 0, 0, 0})));
    EXPECT_TRUE(std::isnan(orientation({1, 1, -1, 0, 0, 0})));
}

}  // namespace
