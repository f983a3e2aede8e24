// The grey levels about a row: the spread of the ground outside and of the
// inside against the edge's contrast, on rendered discs whose grounds are
// even, noisy, striped or crossed by strokes, at two resolutions.

#include "finder/surround.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scenes/coverage.h"

namespace {

using namespace finder;

struct ground {
    double stripe_period = 0.0;  // 0: even; otherwise stripes of 50 and 140 across x
    double noise = 0.0;
};

// A disc of grey 200 and semi-axes (a, b) = scale (10, 8) on a ground of
// 50, with a dark spot inside where asked.
std::vector<std::uint8_t> scene(double scale, const ground& g, bool spot) {
    const int side = static_cast<int>(40 * scale);
    canvas c = make_canvas(side, side, 50.0);
    if (g.stripe_period > 0.0)
        for (int r = 0; r < side; ++r)
            for (int col = 0; col < side; ++col)
                if (std::fmod(col / (g.stripe_period * scale), 1.0) < 0.5)
                    c.level[static_cast<std::size_t>(r * side + col)] = 140.0;
    const ellipse_shape disc{side / 2.0 + 0.3, side / 2.0 - 0.2, 10.0 * scale, 8.0 * scale, 0.3};
    paint_ellipse(c, disc, 200.0);
    if (spot)
        paint_ellipse(c, {disc.cx, disc.cy, 4.0 * scale, 3.0 * scale, 0.0}, 60.0);
    gaussian_blur(c, 0.8 * scale);
    scene_random random(5);
    add_gaussian_noise(c, g.noise, random);
    return quantise(c);
}

grey_spread measured(double scale, const ground& g, bool spot = false) {
    const std::vector<std::uint8_t> img = scene(scale, g, spot);
    const int side = static_cast<int>(40 * scale);
    return spread_about({img.data(), side, side},
                        {side / 2.0 + 0.3, side / 2.0 - 0.2, 10.0 * scale, 8.0 * scale, 0.3});
}

TEST(spread_about, tells_an_even_ground_from_stripes_and_the_noise_from_both) {
    const grey_spread even = measured(1.0, {});
    EXPECT_LT(even.outside, 0.02);
    EXPECT_LT(even.inside, 0.02);
    // Noise of 6 grey levels over a step of 150: 0.04 outside and in.
    const grey_spread noisy = measured(1.0, {0.0, 6.0});
    EXPECT_NEAR(noisy.outside, 0.04, 0.012);
    EXPECT_NEAR(noisy.inside, 0.04, 0.012);
    // Stripes of 50 and 140 about the disc: their own spread, about 45
    // where the blur leaves them, over a step of 60 to 150 round the disc.
    const grey_spread striped = measured(1.0, {6.0, 0.0});
    EXPECT_GT(striped.outside, 0.2);
    EXPECT_LT(striped.inside, 0.02);
    // A dark spot inside spreads the inside only.
    const grey_spread spotted = measured(1.0, {}, true);
    EXPECT_GT(spotted.inside, 0.3);
    EXPECT_LT(spotted.outside, 0.02);
    // A shape that is no place reads nothing.
    const std::vector<std::uint8_t> img = scene(1.0, {}, false);
    const grey_spread none = spread_about({img.data(), 40, 40}, {NAN, 20.0, 10.0, 8.0, 0.3});
    EXPECT_EQ(none.outside, 0.0);
    EXPECT_EQ(none.inside, 0.0);
}

// From a semi-minor axis of 15 pixels on, the band of ground looked at
// grows with the ellipse: the scene at twice and at eight times reads alike.
TEST(spread_about, reads_the_same_ground_alike_at_four_times_the_resolution) {
    for (const ground g : {ground{6.0, 0.0}, ground{10.0, 0.0}}) {
        SCOPED_TRACE(g.stripe_period);
        const double coarse = measured(2.0, g).outside, fine = measured(8.0, g).outside;
        EXPECT_NEAR(fine / coarse, 1.0, 0.15);
    }
}

}  // namespace
