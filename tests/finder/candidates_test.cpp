// The candidates stage on a rendered disc, given guesses by hand.

#include "finder/candidates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "finder/guesses.h"
#include "finder/pyramid.h"
#include "finder/subpixel_edges.h"
#include "finder/thresholds.h"
#include "finder/verification.h"
#include "scenes/coverage.h"
#include "scenes/random_scene.h"

namespace {

using namespace finder;

// A guess like one whose fits found nothing is still fitted: its polarity
// or its edge may be another's. Here the first guess lies 5 pixels inside
// a disc's edge, beyond the band its fit starts in, and finds nothing;
// the second, on the edge, is within a fifth of it in every axis.
TEST(candidates, fits_a_guess_like_one_that_found_nothing) {
    canvas c = make_canvas(160, 160, 40.0);
    paint_ellipse(c, {80.3, 79.6, 40.0, 36.0, 0.3}, 200.0);
    gaussian_blur(c, 0.8);
    scene_random random(3);
    add_gaussian_noise(c, 2.0, random);
    const std::vector<std::uint8_t> pixels = quantise(c);
    const ellipse_pairs::image_view img{pixels.data(), 160, 160};
    ellipse_pairs::find_options o;
    o.min_score = least_support;
    const edge_thresholds t = choose_thresholds(img, o);
    const subpixel_edges full = detect_subpixel_edges(img, o.sigma, t.low, t.high, 1);
    const std::vector<ellipse_pairs::image> pyramid =
        build_pyramid(img, smallest_level_side, most_levels);
    const guess inside{{80.3, 79.6, 35.0, 31.0, 0.3}, 200.0, 0};
    const guess on_edge{{80.0, 80.0, 39.0, 35.5, 0.35}, 150.0, 0};
    for (int threads : {1, 3}) {
        fit_levels levels = start_fit_levels(pyramid, full.map, t.noise, o.sigma, t.gain);
        const std::vector<guess> guesses{inside, on_edge};
        const std::vector<candidate> found = fit_candidates(guesses, levels, o, threads);
        ASSERT_EQ(found.size(), 1u) << threads << " threads";
        const ellipse& e = found[0].fit.shape;
        EXPECT_EQ(found[0].level, 0);
        EXPECT_NEAR(e.cx, 80.3, 0.1);
        EXPECT_NEAR(e.cy, 79.6, 0.1);
        EXPECT_NEAR(e.a, 40.0, 0.2);
        EXPECT_NEAR(e.b, 36.0, 0.2);
    }
}

// The candidates measure the clutter and the contrast only of fits that
// may_be_acceptable lets through: it must let through every fit that
// passes once they are measured, and it must hold back some that cannot.
TEST(candidates, a_fit_held_back_before_its_contrast_could_not_have_passed) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int passed = 0, held_back = 0;
    for (int i = 0; i < 200000; ++i) {
        fitted_ellipse f;
        f.shape = {50.0, 50.0, 3.0 + 60.0 * unit(random), 0.0, 0.0};
        f.shape.b = f.shape.a * (0.1 + 0.9 * unit(random));
        f.score = unit(random);
        f.inside_fraction = 0.5 + 0.5 * unit(random);
        f.samples = static_cast<std::int32_t>(6.3 * f.shape.a * f.inside_fraction);
        f.support = static_cast<std::int32_t>(f.samples * f.score);
        f.longest_run = f.score * unit(random);
        f.pieced_support = f.score * unit(random);
        f.rms = 0.5 * unit(random);
        f.strength = 10.0 + 90.0 * unit(random);
        f.tip_support = unit(random);
        f.weaker_tip_support = f.tip_support * unit(random);
        const double noise = 20.0 * unit(random), min_score = 0.6 * unit(random);
        fitted_ellipse unmeasured = f;
        unmeasured.clutter = 0.0;
        unmeasured.contrast = 0.0;
        const bool may = may_be_acceptable(unmeasured, noise, min_score);
        f.clutter = unit(random);
        f.contrast = f.score * unit(random);
        if (acceptable(f, noise, min_score)) {
            ++passed;
            EXPECT_TRUE(may) << "score " << f.score << " clutter " << f.clutter << " contrast "
                             << f.contrast;
        }
        held_back += may ? 0 : 1;
    }
    EXPECT_GT(passed, 1000);
    EXPECT_GT(held_back, 100000);
}

// A fruit slice's measures: most of its perimeter supported in pieces
// between the neighbours that touch it, straying by 0.44 pixel from the
// ellipse. Close enough for a semi-minor axis of 122 pixels, not for one
// of 10, where 0.44 pixel is a lumpy outline or texture.
TEST(edge_like, asks_a_large_ellipse_for_a_closeness_that_grows_with_it) {
    fitted_ellipse f;
    f.score = 0.81;
    f.contrast = 0.68;
    f.longest_run = 0.33;
    f.pieced_support = 0.79;
    f.rms = 0.44;
    f.clutter = 0.04;
    f.strength = 57.0;
    f.shape = {700.0, 400.0, 125.5, 122.4, 0.0};
    EXPECT_TRUE(edge_like(f, 0.94));
    f.shape = {700.0, 400.0, 10.3, 10.0, 0.0};
    EXPECT_FALSE(edge_like(f, 0.94));
}

}  // namespace

// A long fit's ends: points along its flanks alone leave them bare; a few
// at either end, or a fit under the elongated ratio, do not.
TEST(candidates, calls_the_ends_of_a_long_fit_bare_only_where_no_point_is_near_them) {
    const ellipse e{50.0, 40.0, 30.0, 6.0, 0.4};
    auto on_curve = [&](double t, double off) {
        const curve_ray r = ray_at(e, t);
        return near_point{
            off,   1.0, static_cast<float>(r.x + off * r.nx), static_cast<float>(r.y + off * r.ny),
            10.0f, 0};
    };
    std::vector<near_point> flanks;
    for (double t = 0.9; t <= std::numbers::pi - 0.9; t += 0.05) {
        flanks.push_back(on_curve(t, 0.2));
        flanks.push_back(on_curve(t + std::numbers::pi, -0.2));
    }
    EXPECT_TRUE(bare_tips(flanks, e, 1.0));
    // Points at an end, but beyond the support distance, still leave it bare.
    std::vector<near_point> off_end = flanks;
    for (double t = -0.1; t <= 0.1; t += 0.02)
        off_end.push_back(on_curve(t, 2.0));
    EXPECT_TRUE(bare_tips(off_end, e, 1.0));
    for (double end : {0.0, std::numbers::pi}) {
        std::vector<near_point> at_end = flanks;
        for (double t = -0.1; t <= 0.1; t += 0.02)
            at_end.push_back(on_curve(end + t, 0.3));
        EXPECT_FALSE(bare_tips(at_end, e, 1.0)) << end;
    }
    EXPECT_FALSE(bare_tips(flanks, {50.0, 40.0, 14.0, 6.0, 0.4}, 1.0));
}
