/*
 * Checks the generated test scenes against what their truth lists claim, then checks the two
 * writers that turn a scene into text and bytes. The scene tests draw whole sets through
 * make_scene and measure the truth ellipses by geometry, sampling the perimeter where a flag or a
 * distance needs an independent answer. Some tests demand a property of every ellipse, while
 * others gather extremes or counts over a set and compare them with a minimum. The writer tests
 * build small scenes by hand and compare the output exactly.
 */
#include "scenes/random_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;

// Indices run from 0 to the set's size less one, all with the same seed. A name that
// scene_set_size does not know has size 0 and gives an empty vector, so loops over the result
// would check nothing.
std::vector<scene_image> whole_set(std::string_view set, std::uint64_t seed = 1) {
    std::vector<scene_image> out;
    for (int i = 0; i < scene_set_size(set); ++i)
        out.push_back(make_scene(set, i, seed));
    return out;
}

// Points on the ellipse's perimeter, by its parametric form.
std::vector<std::pair<double, double>> perimeter(const ellipse_shape& e, int n = 720) {
    std::vector<std::pair<double, double>> pts;
    for (int k = 0; k < n; ++k) {
        // Here u and v are coordinates along the ellipse's own axes, before turning. With a = 2
        // and tilt pi/6, k = 0 gives (u, v) = (2, 0), which the next step turns to (1.732, 1) and
        // shifts by the centre. The points are even in t, not in arc length.
        const double t = 2.0 * pi * k / n, u = e.a * std::cos(t), v = e.b * std::sin(t);
        pts.emplace_back(e.cx + std::cos(e.tilt) * u - std::sin(e.tilt) * v,
                         e.cy + std::sin(e.tilt) * u + std::cos(e.tilt) * v);
    }
    return pts;
}

TEST(scene_sets, repeat_with_the_seed_and_change_with_it) {
    for (const std::string_view set : scene_set_names()) {
        SCOPED_TRACE(std::string(set));
        // Negative 0 and 1 are blank whatever the seed; 5 is pure noise.
        const int index = set == "negatives" ? 5 : 0;
        const scene_image a = make_scene(set, index, 7), b = make_scene(set, index, 7);
        EXPECT_EQ(a.pixels, b.pixels);
        EXPECT_EQ(truth_table(a), truth_table(b));
        // Seed 8 differs from the seed 7 used above, so a generator that ignored its seed would
        // fail here.
        EXPECT_NE(make_scene(set, index, 8).pixels, a.pixels);
    }
}

TEST(scene_sets, reject_unknown_names_and_indices) {
    EXPECT_EQ(scene_set_size("nope"), 0);
    EXPECT_THROW(make_scene("nope", 0, 1), std::invalid_argument);
    EXPECT_THROW(make_scene("clear", -1, 1), std::invalid_argument);
    // The size itself is the first index past the end, so this pins the upper bound as -1 pins the
    // lower one.
    EXPECT_THROW(make_scene("clear", scene_set_size("clear"), 1), std::invalid_argument);
}

TEST(scene_sets, hold_well_formed_truth_with_honest_inside_flags) {
    // The negatives are left out because their truth has to be empty; they get their own loop at
    // the end.
    for (const std::string_view set : {"clear", "outline", "crowded", "noisy", "colour"}) {
        SCOPED_TRACE(std::string(set));
        for (const scene_image& img : whole_set(set)) {
            ASSERT_EQ(img.pixels.size(), static_cast<std::size_t>(img.rows) *
                                             static_cast<std::size_t>(img.cols) *
                                             static_cast<std::size_t>(img.channels));
            EXPECT_EQ(img.channels, set == "colour" ? 3 : 1);
            EXPECT_FALSE(img.truth.empty());
            for (const truth_ellipse& t : img.truth) {
                EXPECT_GE(t.shape.a, t.shape.b);
                EXPECT_GT(t.shape.b, 0.0);
                // The tilt range is open at -pi/2 and closed at pi/2, so an axis direction has
                // just one valid value: a vertical major axis is pi/2, not -pi/2.
                EXPECT_GT(t.shape.tilt, -pi / 2);
                EXPECT_LE(t.shape.tilt, pi / 2);
                // inside by the bounding box; checked here on the perimeter.
                bool all_in = true;
                // Pixel centres lie on whole numbers, so the frame reaches half a pixel beyond the
                // first and last centres: 20 columns span -0.5 to 19.5.
                for (const auto& [x, y] : perimeter(t.shape))
                    all_in = all_in && x >= -0.5 && x <= img.cols - 0.5 && y >= -0.5 &&
                             y <= img.rows - 0.5;
                EXPECT_EQ(t.inside, all_in);
                if (t.inside) {
                    // The lower limit on visibility binds only ellipses wholly in the frame; cut
                    // ones may show less.
                    EXPECT_GE(t.visible, 0.55);
                }
            }
        }
    }
    for (const scene_image& img : whole_set("negatives"))
        EXPECT_TRUE(img.truth.empty());
}

TEST(scene_sets, clear_spans_sizes_ratios_tilts_and_contrasts) {
    // Each start value is one that real ellipses replace: the minimum starts far too large, the
    // share at zero and the ratio at 1, that of a circle.
    double smallest = 1e9, largest_share = 0.0, widest_ratio = 1.0;
    bool steep_up = false, steep_down = false, dim_beside_saturated = false;
    for (const scene_image& img : whole_set("clear")) {
        EXPECT_GE(img.truth.size(), 1u);
        EXPECT_LE(img.truth.size(), 5u);
        int saturated = 0, dim = 0;
        for (const truth_ellipse& t : img.truth) {
            EXPECT_TRUE(t.inside);
            smallest = std::min(smallest, 2.0 * t.shape.a);
            // The share compares the full major axis with the frame's shorter side: a = 40 in a
            // 100 by 120 frame gives 80 / 100 = 0.8.
            largest_share = std::max(largest_share, 2.0 * t.shape.a / std::min(img.rows, img.cols));
            widest_ratio = std::max(widest_ratio, t.shape.a / t.shape.b);
            steep_up = steep_up || t.shape.tilt > pi / 3;
            steep_down = steep_down || t.shape.tilt < -pi / 3;
            saturated += t.contrast >= 250.0;  // above any background of 5 or more: clipped
            dim += std::abs(t.contrast) <= 25.0;
        }
        // The counts start again for each image, so two clipped ellipses and a dim one must occur
        // in the same scene, not merely somewhere in the set.
        dim_beside_saturated = dim_beside_saturated || (saturated >= 2 && dim >= 1);
    }
    EXPECT_LE(smallest, 12.0);
    EXPECT_GE(largest_share, 0.8);
    EXPECT_GE(widest_ratio, 3.5);
    EXPECT_TRUE(steep_up && steep_down);
    EXPECT_TRUE(dim_beside_saturated);
}

TEST(scene_sets, outline_holds_the_small_drawings_again_eight_times_larger) {
    const std::vector<scene_image> set = whole_set("outline");
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // Scenes 0 to 7 are the small drawings, and scene i + 8 is the enlargement of scene i.
        const scene_image &small = set[static_cast<std::size_t>(i)],
                          &big = set[static_cast<std::size_t>(i + 8)];
        EXPECT_EQ(big.rows, 8 * small.rows);
        EXPECT_EQ(big.cols, 8 * small.cols);
        // This has to stop the test on a mismatch, because the loop below indexes both lists by
        // the small one's length.
        ASSERT_EQ(big.truth.size(), small.truth.size());
        for (std::size_t k = 0; k < small.truth.size(); ++k) {
            const ellipse_shape &s = small.truth[k].shape, &l = big.truth[k].shape;
            // Pixel centres scale about the frame's corner (-0.5, -0.5).
            EXPECT_NEAR(l.cx, 8.0 * s.cx + 3.5, 1e-9);
            // The 3.5 follows from 8 * (y + 0.5) - 0.5 = 8y + 3.5, so a centre at 10 moves to
            // 83.5.
            EXPECT_NEAR(l.cy, 8.0 * s.cy + 3.5, 1e-9);
            EXPECT_NEAR(l.a, 8.0 * s.a, 1e-9);
            EXPECT_NEAR(l.b, 8.0 * s.b, 1e-9);
            // Equal scaling of both axes leaves angles alone, so the tilt must match exactly,
            // without a tolerance.
            EXPECT_EQ(l.tilt, s.tilt);
        }
    }
    // 25 to 30 pixels across (24 where a crowded drawing shrank one to fit).
    for (std::size_t i = 0; i < set.size(); ++i) {
        // Only scenes 8 to 15 are enlarged, so their major axes must measure 192 to 240 pixels
        // instead of 24 to 30.
        const double scale = i >= 8 && i < 16 ? 8.0 : 1.0;
        for (const truth_ellipse& t : set[i].truth) {
            EXPECT_TRUE(t.outline);
            EXPECT_GE(2.0 * t.shape.a, 24.0 * scale);
            EXPECT_LE(2.0 * t.shape.a, 30.0 * scale);
        }
    }
}

TEST(scene_sets, crowded_overlaps_touches_and_crosses_the_border) {
    int cut = 0, touching_border = 0, hidden_in_part = 0, concentric = 0;
    for (const scene_image& img : whole_set("crowded")) {
        for (std::size_t i = 0; i < img.truth.size(); ++i) {
            const truth_ellipse& t = img.truth[i];
            cut += !t.inside;
            if (t.inside) {
                // The gap becomes the least distance from a sampled perimeter point to one of the
                // four frame edges; at most one pixel counts as touching.
                double gap = 1e9;
                for (const auto& [x, y] : perimeter(t.shape))
                    gap = std::min({gap, x + 0.5, img.cols - 0.5 - x, y + 0.5, img.rows - 0.5 - y});
                touching_border += gap <= 1.0;
                hidden_in_part += t.visible < 0.95;
            }
            // Looking only at earlier ellipses counts each pair once; three on one centre add 3.
            // The centres must be exactly equal.
            for (std::size_t j = 0; j < i; ++j)
                concentric +=
                    img.truth[j].shape.cx == t.shape.cx && img.truth[j].shape.cy == t.shape.cy;
        }
    }
    EXPECT_GE(cut, 24);
    EXPECT_GE(touching_border, 24);
    EXPECT_GE(hidden_in_part, 20);
    EXPECT_GE(concentric, 8);
}

TEST(truth_table, names_its_columns_and_writes_degrees_and_area) {
    scene_image img;
    img.rows = 10;
    img.cols = 20;
    // The area is pi * 2 * 1 = 6.283185 and pi/6 is written as 30 degrees. The second row swaps
    // both flags and gives 9 * pi = 28.274334.
    img.truth.push_back({{4.5, 3.25, 2.0, 1.0, pi / 6}, true, false, -40.0, 1.0});
    img.truth.push_back({{0.0, 9.0, 3.0, 3.0, 0.0}, false, true, 100.0, 0.25});
    EXPECT_EQ(
        truth_table(img),
        "cx\tcy\ta\tb\tangle_deg\tarea\tinside\tkind\tcontrast\tvisible\n"
        "4.500000\t3.250000\t2.000000\t1.000000\t30.000000\t6.283185\t1\tfilled\t-40.0\t1.000\n"
        "0.000000\t9.000000\t3.000000\t3.000000\t0.000000\t28.274334\t0\toutline\t100.0\t0.250\n");
}

TEST(image_file_bytes, writes_pgm_for_grey_and_ppm_for_colour) {
    scene_image grey;
    grey.rows = 2;
    grey.cols = 3;
    grey.pixels = {1, 2, 3, 4, 5, 6};
    // The header gives the width before the height and takes 3 + 4 + 4 = 11 bytes; six samples
    // make 17.
    EXPECT_EQ(image_file_bytes(grey), std::string("P5\n3 2\n255\n\1\2\3\4\5\6", 17));
    scene_image colour = grey;
    colour.rows = 1;
    colour.cols = 2;
    colour.channels = 3;
    // The same six samples now form one row of two pixels with three channels each, so the total
    // length stays 17.
    EXPECT_EQ(image_file_bytes(colour), std::string("P6\n2 1\n255\n\1\2\3\4\5\6", 17));
}

}  // namespace
