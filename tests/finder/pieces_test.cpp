// An ellipse seen in pieces: arcs grouped across the gaps between them, and
// the support of a perimeter in pieces of its own curve.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "finder/arc_groups.h"
#include "finder/fit_support.h"
#include "finder/subpixel_edges.h"
#include "scenes/coverage.h"
#include "scenes/random_scene.h"

namespace {

using namespace finder;

// The pixels of a circle's arc from angle `from` to `to` (radians, either
// way round), 8-connected, in order.
std::vector<pixel_point> circle_arc(double cx, double cy, double r, double from, double to) {
    std::vector<pixel_point> out;
    const int steps = static_cast<int>(std::ceil(std::fabs(to - from) * r * 4.0));
    for (int i = 0; i <= steps; ++i) {
        const double t = from + (to - from) * i / steps;
        const pixel_point p{static_cast<std::int32_t>(std::lround(cx + r * std::cos(t))),
                            static_cast<std::int32_t>(std::lround(cy + r * std::sin(t)))};
        if (out.empty() || out.back().x != p.x || out.back().y != p.y)
            out.push_back(p);
    }
    return out;
}

std::vector<std::vector<std::size_t>> groups_of(const std::vector<std::vector<pixel_point>>& arcs,
                                                const std::vector<std::size_t>& chain_of) {
    std::vector<std::span<const pixel_point>> spans(arcs.begin(), arcs.end());
    return group_arcs(spans, chain_of);
}

constexpr double pi = std::numbers::pi;

// Four arcs of one circle, a tenth of a turn missing between each two (as
// behind bars): one group of all four, walked round in order. Arcs of one
// chain are grouped by the chain already and join none of one another.
TEST(arc_groups, joins_the_arcs_of_one_circle_across_gaps) {
    std::vector<std::vector<pixel_point>> arcs;
    for (int k = 0; k < 4; ++k)
        arcs.push_back(circle_arc(100, 100, 40, k * pi / 2 + 0.08 * pi, (k + 1) * pi / 2));
    const double gap =
        std::hypot(arcs[0].front().x - arcs[3].back().x, arcs[0].front().y - arcs[3].back().y);
    ASSERT_GT(gap, 8.0);
    ASSERT_LT(gap, most_join_gap);
    const auto groups = groups_of(arcs, {0, 1, 2, 3});
    ASSERT_EQ(groups.size(), 1u);
    std::vector<std::size_t> ring = groups[0];
    ASSERT_EQ(ring.size(), 4u);
    // Neighbours along the walk are neighbours on the circle.
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const std::size_t step = (ring[i + 1] + 4 - ring[i]) % 4;
        EXPECT_TRUE(step == 1 || step == 3) << ring[i] << " then " << ring[i + 1];
    }
    EXPECT_TRUE(groups_of(arcs, {0, 0, 0, 0}).empty());
}

// Ends that are near but do not continue one another join nothing: an arc
// of a larger circle beside the gap, the other half of an S bend, an arc
// running back the way it came, and a straight edge.
// A hundred such circles side by side: a ring of four for each, the same
// groups in the same order on one thread and on four.
TEST(arc_groups, groups_the_same_on_any_number_of_threads) {
    std::vector<std::vector<pixel_point>> arcs;
    std::vector<std::size_t> chain_of;
    for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 10; ++col)
            for (int k = 0; k < 4; ++k) {
                arcs.push_back(circle_arc(40 + 60 * col, 40 + 60 * row, 20, k * pi / 2 + 0.08 * pi,
                                          (k + 1) * pi / 2));
                chain_of.push_back(arcs.size());
            }
    std::vector<std::span<const pixel_point>> spans(arcs.begin(), arcs.end());
    const auto one = group_arcs(spans, chain_of, 1);
    EXPECT_EQ(one.size(), 100u);
    for (const auto& g : one)
        EXPECT_EQ(g.size(), 4u);
    EXPECT_EQ(group_arcs(spans, chain_of, 4), one);
}

TEST(arc_groups, joins_no_arcs_of_other_curves) {
    const auto left = circle_arc(100, 100, 40, 0.2 * pi, 0.5 * pi);
    struct other_case {
        const char* what;
        std::vector<pixel_point> arc;
    };
    std::vector<pixel_point> straight;
    for (int i = 0; i < 30; ++i)
        straight.push_back({108 + i, 141});
    const std::vector<other_case> cases = {
        {"larger circle", circle_arc(100, 100, 48, 0.55 * pi, 0.8 * pi)},
        // On a circle the other side of the tangent at the end, 6 pixels on.
        {"S bend", circle_arc(100, 180, 40, -0.5 * pi - 0.15, -0.5 * pi - 1.0)},
        {"back again", circle_arc(100, 100, 40, 0.25 * pi, 0.45 * pi)},
        {"straight", straight},
    };
    for (const other_case& c : cases) {
        double nearest = 1e9;
        for (const pixel_point& p : {left.front(), left.back()})
            for (const pixel_point& q : {c.arc.front(), c.arc.back()})
                nearest = std::min(nearest, std::hypot(p.x - q.x, p.y - q.y));
        ASSERT_LE(nearest, most_join_gap) << c.what;
        const std::vector<std::vector<pixel_point>> arcs = {left, c.arc};
        EXPECT_TRUE(groups_of(arcs, {0, 1}).empty()) << c.what;
    }
}

// The support of a disc's rim seen through a mesh: a coarse one leaves
// pieces of the rim long enough to show its curve, which count; a fine one
// leaves only short dashes, which do not.
TEST(pieced_support, counts_pieces_of_the_curve_and_not_dashes) {
    struct mesh_case {
        double spacing, width;
        double least_pieced, most_pieced;
    };
    const ellipse disc{100.3, 99.6, 60.0, 50.0, 0.3};
    for (const mesh_case& m : {mesh_case{40.0, 8.0, 0.55, 0.85}, mesh_case{10.0, 4.0, 0.0, 0.1}}) {
        canvas c = make_canvas(200, 200, 40.0);
        paint_ellipse(c, {disc.cx, disc.cy, disc.a, disc.b, disc.theta}, 200.0);
        // Bars both ways, of a grey between the disc's and the ground's.
        for (double x = 3.0; x < 200.0; x += m.spacing) {
            paint_polygon(
                c, std::vector<point2>{{x, 0}, {x + m.width, 0}, {x + m.width, 200}, {x, 200}},
                120.0);
            paint_polygon(
                c, std::vector<point2>{{0, x}, {200, x}, {200, x + m.width}, {0, x + m.width}},
                120.0);
        }
        gaussian_blur(c, 0.8);
        scene_random random(4);
        add_gaussian_noise(c, 1.0, random);
        const std::vector<std::uint8_t> pixels = quantise(c);
        const subpixel_edges edges =
            detect_subpixel_edges({pixels.data(), 200, 200}, 1.0, 1.5, 4.0, 1);
        const fitted_ellipse f = measure_support(edges.map, disc, fit_settings{}, -1, {});
        EXPECT_GE(f.pieced_support, m.least_pieced) << m.spacing << " pixels apart";
        EXPECT_LE(f.pieced_support, m.most_pieced) << m.spacing << " pixels apart";
        EXPECT_LT(f.longest_run, 0.3) << m.spacing << " pixels apart";
        EXPECT_GT(f.score, 0.3) << m.spacing << " pixels apart";
    }
}

}  // namespace
