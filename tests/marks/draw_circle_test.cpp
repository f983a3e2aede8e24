#include "marks/draw_circle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

TEST(center_area_circle_radius, follows_the_area_of_the_cell_without_area0) {
    struct radius_case {
        const char* name;
        std::int32_t idx3, na;
        float area0, area1;
        std::optional<std::int32_t> expected;
    };
    // 256 x 256 pixels: r = (int)(sqrt(a / pi * 65536) + 1).
    const radius_case cases[] = {
        {"a = 10/99: sqrt(2107.2) + 1 = 46.9", 10, 100, 0.0f, 1.0f, 46},
        {"area index 0", 0, 100, 0.0f, 1.0f, 1},
        {"a = 1: sqrt(20860.6) + 1 = 145.4", 99, 100, 0.0f, 1.0f, 145},
        // 0.2 * 10/99 = 0.0202: sqrt(421.4) + 1 = 21.5; with area0 added
        // (0.2202) it would be 68.
        {"axis from 0.2 to 0.4 drawn as if from 0", 10, 100, 0.2f, 0.4f, 21},
        {"axis from 0.2 to 0.4, index 0", 0, 100, 0.2f, 0.4f, 1},
        {"one area cell: 0 / 0", 0, 1, 0.0f, 1.0f, std::nullopt},
        {"area axis running backwards", 10, 100, 0.4f, 0.2f, std::nullopt},
        {"radius beyond the 32-bit range", 10, 100, 0.0f, 1e30f, std::nullopt},
    };
    for (const radius_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(circle_radius(c.idx3, c.na, c.area0, c.area1, 256, 256), c.expected);
    }
}

TEST(center_area_circle_radius, counts_the_pixels_of_a_non_square_image) {
    // 64 x 256 = 16384 pixels, a = 10/99: sqrt(526.8) + 1 = 23.9
    EXPECT_EQ(circle_radius(10, 100, 0.0f, 1.0f, 64, 256), 23);
}

using pixel = std::pair<int, int>;  // (row, column)

std::set<pixel> changed_pixels(const std::vector<std::uint8_t>& image, int cols) {
    std::set<pixel> changed;
    for (std::size_t p = 0; p < image.size(); ++p)
        if (image[p] != 0) {
            EXPECT_EQ(image[p], 128);
            changed.insert({static_cast<int>(p) / cols, static_cast<int>(p) % cols});
        }
    return changed;
}

std::set<pixel> x_mark(int row, int col) {
    std::set<pixel> x;
    for (int i = -3; i <= 3; ++i) {
        x.insert({row + i, col + i});
        x.insert({row + i, col - i});
    }
    return x;
}

// The record (50, 25, 10) on a 256 x 256 gradient pair with 100 cells per
// axis sits at column 64 (25/99 * 256 = 64.6) and row 129 (50/99 * 256 =
// 129.3).
TEST(center_area_drawing, draws_the_x_and_the_circle_of_the_cell) {
    struct drawing_case {
        const char* name;
        float area0, area1;
        int radius;
    };
    const drawing_case cases[] = {
        {"default axes", 0.0f, 1.0f, 46},
        {"area axis from 0.2 to 0.4", 0.2f, 0.4f, 21},
    };
    for (const drawing_case& c : cases) {
        SCOPED_TRACE(c.name);
        ellipse_pairs::center_area_grid g;
        g.area.start = c.area0;
        g.area.end = c.area1;
        std::vector<std::uint8_t> image(256 * 256, 0);
        const peak_record record{50, 25, 10, 99};
        draw_x_and_circles({&record, 1}, g.y, g.x, g.area, header{256, 256}, image);

        std::set<pixel> circle = changed_pixels(image, 256);
        for (const pixel& p : x_mark(129, 64)) {
            EXPECT_EQ(circle.count(p), 1u) << p.first << "," << p.second;
            circle.erase(p);
        }
        // The points nearest the axes: t = 0 and 100 (theta = -pi/200 and
        // 0.995 pi) and t = 50 and 150 (0.495 pi and 1.495 pi), truncated
        // toward zero to r - 1 along the axis and 0 across it.
        const int r = c.radius;
        for (const pixel& p : {pixel{129, 64 + r - 1}, pixel{129, 64 - r + 1},
                               pixel{129 + r - 1, 64}, pixel{129 - r + 1, 64}})
            EXPECT_EQ(circle.count(p), 1u) << p.first << "," << p.second;
        // Truncating each offset toward zero keeps every point within
        // (r - sqrt 2, r] of the centre.
        for (const pixel& p : circle) {
            const double d = std::hypot(p.first - 129, p.second - 64);
            EXPECT_GT(d, r - std::sqrt(2.0)) << p.first << "," << p.second;
            EXPECT_LE(d, r) << p.first << "," << p.second;
        }
        EXPECT_LE(circle.size(), 200u);  // 201 points, the first and last on one pixel
    }
}

TEST(center_area_drawing, area_index_0_gives_a_circle_of_radius_1) {
    std::vector<std::uint8_t> image(256 * 256, 0);
    const peak_record record{50, 25, 0, 99};
    draw_x_and_circles({&record, 1}, {}, {}, {}, header{256, 256}, image);
    std::set<pixel> expected = x_mark(129, 64);
    // r = 1: every offset truncates to 0 or +-1 only where |sin| or |cos| is
    // 1, which no point reaches; all 201 points fall on the centre.
    EXPECT_EQ(changed_pixels(image, 256), expected);
}

TEST(center_area_drawing, writes_nothing_outside_the_raster) {
    // 32 x 32 pixels, with guard bytes on both sides of the raster.
    constexpr std::size_t guard = 4096;
    std::vector<std::uint8_t> buffer(guard + 32 * 32 + guard, 0xAA);
    const std::span<std::uint8_t> image(buffer.data() + guard, 32 * 32);
    std::fill(image.begin(), image.end(), 0);
    // Top-left and bottom-right corners, with circles of radius 13
    // (a = 50/99: sqrt(164.6) + 1) reaching far past the top and bottom.
    const peak_record records[] = {{0, 0, 50, 9}, {99, 99, 50, 8}};
    draw_x_and_circles(records, {}, {}, {}, header{32, 32}, image);

    for (std::size_t i = 0; i < guard; ++i) {
        ASSERT_EQ(buffer[i], 0xAA) << "before the raster, at " << i;
        ASSERT_EQ(buffer[guard + 32 * 32 + i], 0xAA) << "after the raster, at " << i;
    }
    // The parts inside are drawn: the X's lower arm from the top-left corner
    // and its upper arm into the bottom-right one (position (32, 32)).
    for (int i = 0; i <= 3; ++i)
        EXPECT_EQ(image[static_cast<std::size_t>(i * 32 + i)], 128) << i;
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(image[static_cast<std::size_t>((32 - i) * 32 + 32 - i)], 128) << i;
}

TEST(center_area_drawing, a_radius_beyond_range_draws_the_x_alone) {
    ellipse_pairs::center_area_grid g;
    g.area.end = 1e30f;
    std::vector<std::uint8_t> image(256 * 256, 0);
    const peak_record record{50, 25, 10, 99};
    draw_x_and_circles({&record, 1}, g.y, g.x, g.area, header{256, 256}, image);
    EXPECT_EQ(changed_pixels(image, 256), x_mark(129, 64));
}

TEST(center_area_drawing, an_axis_of_one_cell_places_no_mark) {
    ellipse_pairs::center_area_grid g;
    g.x.cells = 1;  // the column fraction 0 / 0 is not a number
    std::vector<std::uint8_t> image(64 * 64, 0);
    const peak_record record{50, 0, 10, 99};
    draw_x_and_circles({&record, 1}, g.y, g.x, g.area, header{64, 64}, image);
    EXPECT_TRUE(changed_pixels(image, 64).empty());
}

}  // namespace
