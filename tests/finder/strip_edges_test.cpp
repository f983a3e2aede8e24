// The pyramid's work on several threads: the levels' edge detector on
// strips of rows gives the same edges, strengths and orientations as one
// run over the whole image, for any number of strips, smoothing and image,
// strips meeting on edges and in noise alike; the levels themselves and the
// noise estimate are the same for any number of threads.

#include "finder/strip_edges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "finder/pyramid.h"
#include "finder/subpixel_edges.h"
#include "scenes/random_scene.h"

namespace {

TEST(detect_edges_in_strips, gives_what_one_run_over_the_image_gives) {
    const scene_image scene = make_scene("large", 0, 3);
    ASSERT_EQ(scene.channels, 1);
    ASSERT_GE(scene.rows, 2 * finder::least_strip_rows);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> grey(0, 255);
    // A scene of ellipses in noise, and bare noise (edges everywhere, the
    // strips' margins full of them); tall enough for several strips.
    std::vector<std::uint8_t> noise(900 * 300);
    for (std::uint8_t& v : noise)
        v = static_cast<std::uint8_t>(grey(random));
    const struct {
        const char* name;
        ellipse_pairs::image_view view;
    } images[] = {{"scene", {scene.pixels.data(), scene.rows, scene.cols, scene.cols}},
                  {"noise", {noise.data(), 900, 300, 300}}};
    for (const auto& im : images)
        for (const double sigma : {0.6, 1.0, 2.5, 6.0}) {
            ellipse_pairs::edge_options o;
            o.sigma = sigma;
            o.high = 20;
            o.low = 8;
            const ellipse_pairs::edge_images whole = ellipse_pairs::detect_edges(im.view, o);
            for (const int threads : {1, 2, 3, 7})
                for (const bool orientation : {true, false}) {
                    const ellipse_pairs::edge_images strips =
                        finder::detect_edges_in_strips(im.view, o, threads, orientation);
                    EXPECT_EQ(strips.strength.pixels, whole.strength.pixels)
                        << im.name << " sigma " << sigma << " threads " << threads;
                    if (orientation) {
                        EXPECT_EQ(strips.orientation.pixels, whole.orientation.pixels)
                            << im.name << " sigma " << sigma << " threads " << threads;
                    } else {
                        EXPECT_TRUE(strips.orientation.pixels.empty());
                    }
                    EXPECT_EQ(strips.edges.pixels, whole.edges.pixels)
                        << im.name << " sigma " << sigma << " threads " << threads;
                }
        }
}

TEST(pyramid_and_noise, are_the_same_for_any_number_of_threads) {
    // Noise over a gradient, of odd sides, tall enough for many blocks of
    // rows at every level.
    const int rows = 1501, cols = 777;
    std::mt19937 random(9);
    std::normal_distribution<double> noise(0.0, 6.0);
    std::vector<std::uint8_t> image(static_cast<std::size_t>(rows) * cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double v = 40.0 + 0.1 * r + 0.05 * c + noise(random);
            image[static_cast<std::size_t>(r) * cols + c] =
                static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    const ellipse_pairs::image_view view{image.data(), rows, cols, cols};
    const double one = finder::noise_sigma(view, 1);
    EXPECT_NEAR(one, 6.0, 0.6);
    const auto levels = finder::build_pyramid(view, 16, 8, 1);
    ASSERT_GE(levels.size(), 5u);
    for (const int threads : {2, 5, 16}) {
        EXPECT_EQ(finder::noise_sigma(view, threads), one) << threads;
        const auto shared = finder::build_pyramid(view, 16, 8, threads);
        ASSERT_EQ(shared.size(), levels.size());
        for (std::size_t k = 1; k < levels.size(); ++k)
            EXPECT_EQ(shared[k].pixels, levels[k].pixels) << threads << " level " << k;
    }
}

}  // namespace
