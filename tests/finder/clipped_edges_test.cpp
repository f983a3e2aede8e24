// The clipped-step stage: the distance of a point from an ellipse's curve,
// and the edge of a rendered ellipse whose inside or outside the range
// clips, from a shape put off it by the detector's bias (half a pixel; the
// step's fit places the edge to about a fifth of one).

#include "finder/clipped_edges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "scenes/coverage.h"

namespace {

using namespace finder;

TEST(signed_distance, is_the_distance_along_the_normal_inside_and_out) {
    const double deg = std::numbers::pi / 180.0;
    for (const ellipse e :
         {ellipse{10.0, -4.0, 10.0, 5.0, 30 * deg}, ellipse{0.0, 0.0, 7.0, 7.0, 0.0},
          ellipse{3.0, 2.0, 40.0, 8.0, -75 * deg}})
        for (double t = 0.05; t < 2.0 * std::numbers::pi; t += 0.37)
            for (const double d : {-2.0, -0.6, 0.0, 0.4, 1.5, 3.5}) {
                // The point d out along the curve's normal at parameter t,
                // and its place in the ellipse's own frame.
                const curve_ray ray = ray_at(e, t);
                const double x = ray.at_x(d), y = ray.at_y(d);
                const double c = std::cos(e.theta), s = std::sin(e.theta);
                const double u = e.a * std::cos(t), v = e.b * std::sin(t);
                const double pu = (x - e.cx) * c + (y - e.cy) * s;
                const double pv = -(x - e.cx) * s + (y - e.cy) * c;
                // Inside, the point at d along the normal is nearest to the
                // curve's point t only within the radius of curvature and
                // short of the axes, where the other side comes nearer.
                const double radius = std::pow(e.a * e.a * std::sin(t) * std::sin(t) +
                                                   e.b * e.b * std::cos(t) * std::cos(t),
                                               1.5) /
                                      (e.a * e.b);
                const bool same_quarter =
                    pu * u > 0.0 && pv * v > 0.0 && std::fabs(pv) > -d && std::fabs(pu) > -d;
                if (d < 0.0 && (-d >= 0.9 * radius || !same_quarter))
                    continue;
                EXPECT_NEAR(signed_distance(e, x, y), d, 1e-9) << e.a << " " << t << " " << d;
            }
}

std::vector<std::uint8_t> disc(double background, double level, const ellipse_shape& e,
                               double blur) {
    canvas c = make_canvas(64, 64, background);
    paint_ellipse(c, e, level);
    gaussian_blur(c, blur);
    scene_random random(3);
    add_gaussian_noise(c, 2.0, random);
    return quantise(c);
}

TEST(measure_clipped_step, moves_a_clipped_edge_back_to_the_step_it_was_made_of) {
    const ellipse_shape truth{31.6, 32.3, 7.0, 5.5, 0.4};
    struct step_case {
        const char* name;
        double background, level;
        double put_off;  // how far the shape handed over lies outside the edge
    };
    const step_case cases[] = {
        {"white inside", 50.0, 430.0, 0.5},
        {"black inside", 200.0, -180.0, 0.5},
        {"white outside", 330.0, 60.0, -0.5},
        {"white inside, shape inside the edge", 50.0, 430.0, -0.3},
    };
    for (const step_case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<std::uint8_t> img = disc(k.background, k.level, truth, 0.8);
        const ellipse given{truth.cx, truth.cy, truth.a + k.put_off, truth.b + k.put_off,
                            truth.tilt};
        const auto step = measure_clipped_step({img.data(), 64, 64}, given, 2.0);
        ASSERT_TRUE(step.has_value());
        EXPECT_NEAR(step->offset, -k.put_off, 0.2);
        EXPECT_NEAR(step->blur, 0.8, 0.3);
    }
}

TEST(measure_clipped_step, leaves_edges_the_range_does_not_clip) {
    const ellipse_shape truth{31.6, 32.3, 7.0, 5.5, 0.4};
    const ellipse given{truth.cx, truth.cy, truth.a, truth.b, truth.tilt};
    // Within the range; clipped only in a part of the ring about the curve
    // (a stroke of white across a grey disc); a step so high that only the
    // foot of its ramp is seen.
    const std::vector<std::uint8_t> plain = disc(50.0, 240.0, truth, 0.8);
    EXPECT_FALSE(measure_clipped_step({plain.data(), 64, 64}, given, 2.0).has_value());
    canvas c = make_canvas(64, 64, 50.0);
    paint_ellipse(c, truth, 200.0);
    const point2 bar[] = {{20.0, 20.0}, {44.0, 20.0}, {44.0, 30.0}, {20.0, 30.0}};
    paint_polygon(c, bar, 400.0);
    const std::vector<std::uint8_t> part = quantise(c);
    EXPECT_FALSE(measure_clipped_step({part.data(), 64, 64}, given, 2.0).has_value());
    const std::vector<std::uint8_t> high = disc(50.0, 2000.0, truth, 0.8);
    EXPECT_FALSE(measure_clipped_step({high.data(), 64, 64}, given, 2.0).has_value());
    // A shape that is no place, on a clipped disc.
    const std::vector<std::uint8_t> clipped = disc(50.0, 430.0, truth, 0.8);
    for (const ellipse bad :
         {ellipse{NAN, 32.0, 7.0, 5.5, 0.4}, ellipse{32.0, 32.0, INFINITY, 5.5, 0.4},
          ellipse{32.0, 32.0, 7.0, 5.5, NAN}})
        EXPECT_FALSE(measure_clipped_step({clipped.data(), 64, 64}, bad, 2.0).has_value());
}

}  // namespace
