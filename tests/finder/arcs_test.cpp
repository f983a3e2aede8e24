#include "finder/arcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using finder::pixel_point;

// An edge image of rows x cols with the given pixels set.
std::vector<std::uint8_t> edge_image(int rows, int cols, const std::vector<pixel_point>& pixels) {
    std::vector<std::uint8_t> img(static_cast<std::size_t>(rows * cols), 0);
    for (const pixel_point& p : pixels)
        img[static_cast<std::size_t>(p.y * cols + p.x)] = 200;
    return img;
}

// The 8-connected pixels of a digital circle (one pixel per step of the
// larger coordinate change).
std::vector<pixel_point> circle_pixels(int cx, int cy, int r) {
    std::vector<pixel_point> out;
    for (int i = 0; i < 8 * r; ++i) {
        const double t = 2 * 3.141592653589793 * i / (8 * r);
        const pixel_point p{cx + static_cast<int>(std::lround(r * std::cos(t))),
                            cy + static_cast<int>(std::lround(r * std::sin(t)))};
        if (out.empty() || p.x != out.back().x || p.y != out.back().y)
            out.push_back(p);
    }
    return out;
}

TEST(link_chains, walks_a_closed_curve_and_an_open_line_whole) {
    std::vector<pixel_point> pixels = circle_pixels(20, 20, 10);
    const std::size_t ring = pixels.size();
    for (int x = 40; x < 60; ++x)
        pixels.push_back({x, 5});
    const auto img = edge_image(40, 70, pixels);
    const auto chains = finder::link_chains(img, 40, 70);
    std::size_t total = 0, longest = 0;
    bool line_whole = false;
    for (std::size_t k = 0; k < chains.size(); ++k) {
        const std::span<const pixel_point> c = chains[k];
        line_whole = line_whole || (c.size() == 20 && (c.front().x == 40 || c.front().x == 59));
        total += c.size();
        longest = std::max(longest, c.size());
        // Each step goes to one of the eight neighbours.
        for (std::size_t i = 1; i < c.size(); ++i)
            EXPECT_LE(std::max(std::abs(c[i].x - c[i - 1].x), std::abs(c[i].y - c[i - 1].y)), 1);
    }
    EXPECT_EQ(total, pixels.size());
    EXPECT_GE(longest, ring - 2);
    EXPECT_TRUE(line_whole);
}

TEST(split_arcs, cuts_at_corners_and_at_changes_of_turning) {
    // An L: 20 pixels right, then 20 down.
    std::vector<pixel_point> l;
    for (int x = 0; x < 20; ++x)
        l.push_back({x, 0});
    for (int y = 1; y <= 20; ++y)
        l.push_back({19, y});
    EXPECT_EQ(finder::split_arcs(l, 8, 1.05).size(), 2u);

    // An S: a half circle turning one way, then one turning the other.
    std::vector<pixel_point> s;
    for (int i = 0; i <= 30; ++i) {
        const double t = 3.141592653589793 * i / 30;
        s.push_back({static_cast<int>(std::lround(10 - 10 * std::cos(t))),
                     static_cast<int>(std::lround(10 * std::sin(t)))});
    }
    for (int i = 1; i <= 30; ++i) {
        const double t = 3.141592653589793 * i / 30;
        s.push_back({static_cast<int>(std::lround(30 - 10 * std::cos(t))),
                     static_cast<int>(std::lround(-10 * std::sin(t)))});
    }
    const auto arcs = finder::split_arcs(s, 8, 1.05);
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_NEAR(static_cast<double>(arcs[0].end), 31.0, 4.0);

    // A circle is one arc; pieces shorter than the minimum are dropped.
    EXPECT_EQ(finder::split_arcs(circle_pixels(0, 0, 12), 8, 1.05).size(), 1u);
    EXPECT_TRUE(
        finder::split_arcs(std::vector<pixel_point>(l.begin(), l.begin() + 6), 8, 1.05).empty());
}

}  // namespace
