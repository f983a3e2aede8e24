// The band test that picks the edge points near a curve: the AVX2 form
// gives the plain form's flags point for point, on points spread about
// curves of every kind, right at the band's edge and at the conic's own
// degenerate points; and the flags mean what they say. The search of the
// buckets about a curve finds the points a scan of them all finds.

#include "finder/band_test.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "finder/fit_support.h"

namespace {

using finder::edge_point;

TEST(band_flags, the_avx2_form_gives_the_plain_flags) {
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 on this processor";
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const finder::ellipse shapes[] = {{40.0, 30.0, 20.0, 20.0, 0.0},
                                      {500.5, 200.25, 300.0, 12.0, 0.7},
                                      {3000.0, 2000.0, 4.0, 2.0, -1.3},
                                      {10.0, 10.0, 1.0, 0.8, 0.2}};
    for (const finder::ellipse& e : shapes) {
        const finder::conic k = finder::to_conic(e);
        std::vector<edge_point> points;
        // Points about the curve, a few on its centre (the gradient 0 there),
        // some not finite, in runs of every length against the vector width.
        for (int i = 0; i < 4003; ++i) {
            const double t = 6.283185307179586 * unit(random), r = 0.5 + unit(random);
            const double u = e.a * r * std::cos(t), v = e.b * r * std::sin(t);
            const float x =
                static_cast<float>(e.cx + u * std::cos(e.theta) - v * std::sin(e.theta));
            const float y =
                static_cast<float>(e.cy + u * std::sin(e.theta) + v * std::cos(e.theta));
            points.push_back({x, y, 1.0f, 0.0f, 10.0f, 1.0f});
        }
        points.push_back({static_cast<float>(e.cx), static_cast<float>(e.cy), 1, 0, 1, 1});
        points.push_back({std::numeric_limits<float>::quiet_NaN(), 1.0f, 1, 0, 1, 1});
        points.push_back({std::numeric_limits<float>::infinity(), 1.0f, 1, 0, 1, 1});
        for (const double tolerance : {0.0, 0.5, 1.5, 4.0, 1e6}) {
            for (const std::size_t n : {std::size_t{0}, std::size_t{3}, points.size()}) {
                // Bits; one word more, which nothing must write.
                std::vector<std::uint64_t> plain(n / 64 + 2, 9), wide(n / 64 + 2, 9);
                std::vector<double> plain_d(n + 1, 7), wide_d(n + 1, 7), plain_c(n + 1, 7),
                    wide_c(n + 1, 7);
                const std::size_t a = finder::band_flags_plain(
                    points.data(), n, k, tolerance, plain.data(), plain_d.data(), plain_c.data());
                const std::size_t b = finder::band_flags_avx2(
                    points.data(), n, k, tolerance, wide.data(), wide_d.data(), wide_c.data());
                EXPECT_EQ(a, b) << tolerance;
                EXPECT_EQ(plain, wide) << tolerance;
                EXPECT_EQ(wide.back(), 9u);
                EXPECT_EQ(wide_d[n], 7.0);
                for (std::size_t i = 0; i < n; ++i)
                    if ((plain[i / 64] >> (i % 64)) & 1) {
                        // The same bits: the fits' sums depend on them.
                        EXPECT_EQ(plain_d[i], wide_d[i]) << i;
                        EXPECT_EQ(plain_c[i], wide_c[i]) << i;
                    }
            }
        }
    }
}

TEST(band_flags, flags_the_points_within_the_distance) {
    const finder::ellipse circle{0.0, 0.0, 10.0, 10.0, 0.0};
    const finder::conic k = finder::to_conic(circle);
    // On the x axis the Sampson distance of a circle is (x^2 - r^2) / 2x.
    const std::vector<edge_point> points = {{10.0f, 0, 1, 0, 1, 1}, {10.9f, 0, 1, 0, 1, 1},
                                            {11.2f, 0, 1, 0, 1, 1}, {9.2f, 0, 1, 0, 1, 1},
                                            {8.5f, 0, 1, 0, 1, 1},  {0.0f, 0, 1, 0, 1, 1},
                                            {-10.5f, 0, 1, 0, 1, 1}};
    std::uint64_t in[1];
    std::vector<double> distance(points.size()), cosine(points.size());
    EXPECT_EQ(finder::band_flags(points.data(), points.size(), k, 1.0, in, distance.data(),
                                 cosine.data()),
              4u);
    EXPECT_EQ(in[0], 0b1001011u);  // points 0, 1, 3 and 6
    EXPECT_NEAR(distance[1], (10.9 * 10.9 - 100.0) / 21.8, 1e-5);
    EXPECT_NEAR(distance[3], (9.2 * 9.2 - 100.0) / 18.4, 1e-5);
    EXPECT_DOUBLE_EQ(cosine[0], 1.0);   // the gradient (1, 0) along the outward normal
    EXPECT_DOUBLE_EQ(cosine[6], -1.0);  // and against it on the far side
}

TEST(band_search, marks_what_a_scan_of_every_point_marks) {
    // Points all over an image, their gradients at random or along the
    // normal of the curve, and curves large and small, round and thin,
    // turned, partly or wholly outside the image: the buckets the search
    // leaves out must hold no point of the band.
    const std::int32_t rows = 300, cols = 420;
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const finder::ellipse shapes[] = {
        {210.0, 150.0, 120.0, 100.0, 0.3}, {200.5, 140.25, 400.0, 9.0, 0.7},
        {30.0, 280.0, 60.0, 59.0, -1.2},   {-50.0, 100.0, 90.0, 40.0, 2.0},
        {100.0, 100.0, 3.0, 1.5, 0.1},     {210.0, 150.0, 1000.0, 800.0, 0.0},
        {205.0, 148.0, 300.0, 0.3, 0.2},   {200.0, 150.0, 2000.0, 0.9, -0.05}};
    const finder::fit_settings settings;
    for (const finder::ellipse& e : shapes) {
        const finder::conic k = finder::to_conic(e);
        std::vector<edge_point> points;
        for (int i = 0; i < 60000; ++i) {
            const float x = static_cast<float>(unit(random) * (cols - 1));
            const float y = static_cast<float>(unit(random) * (rows - 1));
            double nx = k.A * 2 * x + k.B * y + k.D, ny = k.B * x + 2 * k.C * y + k.E;
            if (i % 2 == 0) {
                const double t = 6.283185307179586 * unit(random);
                nx = std::cos(t), ny = std::sin(t);
            }
            const double g = std::hypot(nx, ny);
            if (g > 0)
                points.push_back(
                    {x, y, static_cast<float>(nx / g), static_cast<float>(ny / g), 10.0f, 1.0f});
        }
        const finder::edge_map edges(points, rows, cols);
        std::vector<std::uint8_t> marked(edges.points().size(), 0);
        finder::mark_support(edges, e, settings, 0, marked);
        // The scan: every point's band flag and cosine.
        const std::size_t n = edges.points().size();
        std::vector<std::uint64_t> in(n / 64 + 1);
        std::vector<double> distance(n), cosine(n);
        finder::band_flags_plain(edges.points().data(), n, k, settings.support_distance, in.data(),
                                 distance.data(), cosine.data());
        std::size_t expected = 0, missing = 0, extra = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const bool want = ((in[i / 64] >> (i % 64)) & 1) != 0 &&
                              std::fabs(cosine[i]) >= std::cos(settings.max_normal_angle);
            expected += want ? 1 : 0;
            missing += want && marked[i] == 0 ? 1 : 0;
            extra += !want && marked[i] != 0 ? 1 : 0;
        }
        EXPECT_EQ(missing, 0u) << e.a << " x " << e.b;
        EXPECT_EQ(extra, 0u) << e.a << " x " << e.b;
        if (e.cx > 0 && e.b >= 9 && e.a < 500) {
            EXPECT_GT(expected, 50u) << e.a << " x " << e.b;  // the band is not empty
        }
    }
}

// Edge points on an ellipse over a ground brighter on one side and darker
// on the other (gradients outwards along half its perimeter, inwards along
// the rest) and on a smaller one inside it (inwards), with noise about both.
finder::edge_map two_rings() {
    std::mt19937 random(3);
    std::normal_distribution<double> jitter(0.0, 0.3);
    const finder::ellipse outer{120.0, 100.0, 60.0, 40.0, 0.4}, inner{121.0, 99.0, 30.0, 22.0, 0.3};
    std::vector<edge_point> points;
    for (const auto& [e, sense] : {std::pair{outer, 1.0}, std::pair{inner, -1.0}})
        for (int i = 0; i < 900; ++i) {
            const double t = 6.283185307179586 * i / 900.0;
            const double u = e.a * std::cos(t), v = e.b * std::sin(t);
            const double x = e.cx + u * std::cos(e.theta) - v * std::sin(e.theta) + jitter(random);
            const double y = e.cy + u * std::sin(e.theta) + v * std::cos(e.theta) + jitter(random);
            const double side = sense > 0 && i >= 450 ? -1.0 : sense;
            const double nx = (x - e.cx) * side, ny = (y - e.cy) * side, g = std::hypot(nx, ny);
            points.push_back({static_cast<float>(x), static_cast<float>(y),
                              static_cast<float>(nx / g), static_cast<float>(ny / g), 30.0f, 1.0f});
        }
    return finder::edge_map(points, 240, 260);
}

// Each polarity's fit, and both together, from the first band
// polarity_near gathered.
TEST(band_search, a_fit_from_the_band_gathered_ahead_is_the_fit_that_searches_it) {
    const finder::edge_map edges = two_rings();
    for (const finder::ellipse& guess : {finder::ellipse{118.0, 102.0, 55.0, 37.0, 0.5},
                                         finder::ellipse{122.0, 98.0, 33.0, 20.0, 0.2}}) {
        finder::fit_settings settings;
        settings.start_tolerance = 4.5;
        finder::fit_scratch scratch;
        finder::polarity_near(edges, guess, settings, settings.start_tolerance, scratch);
        ASSERT_FALSE(scratch.near.empty());
        scratch.guess_band = scratch.near;
        for (const int polarity : {1, -1, 0}) {
            finder::fit_scratch own;
            const auto searched = finder::fit_to_edges(edges, guess, polarity, settings, {}, own);
            const auto ahead =
                finder::fit_to_edges(edges, guess, polarity, settings, {}, own, scratch.guess_band);
            ASSERT_EQ(searched.has_value(), ahead.has_value()) << polarity;
            if (!searched)
                continue;
            EXPECT_EQ(searched->shape.cx, ahead->shape.cx) << polarity;
            EXPECT_EQ(searched->shape.a, ahead->shape.a) << polarity;
            EXPECT_EQ(searched->shape.theta, ahead->shape.theta) << polarity;
            EXPECT_EQ(searched->score, ahead->score) << polarity;
            EXPECT_EQ(searched->contrast, ahead->contrast) << polarity;
        }
    }
}

// A fit stopped after some steps and taken on later (as the candidates do
// with the fits worth going on with) is the fit taken in one go.
TEST(fit_steps, a_fit_taken_on_later_is_the_fit_taken_in_one_go) {
    const finder::edge_map edges = two_rings();
    int taken_on = 0;
    for (const finder::ellipse& guess : {finder::ellipse{118.0, 102.0, 55.0, 37.0, 0.5},
                                         finder::ellipse{122.0, 98.0, 33.0, 20.0, 0.2}})
        for (const int polarity : {1, -1, 0})
            for (const int first : {1, 3, 5}) {
                finder::fit_settings settings;
                settings.start_tolerance = 4.5;
                finder::fit_scratch scratch;
                const auto whole = finder::fit_shape(edges, guess, polarity, settings, {}, scratch);
                finder::fit_progress p = finder::start_fit(guess, settings);
                bool ok = finder::fit_steps(edges, p, polarity, settings, {}, scratch, {}, first);
                taken_on += ok && !p.converged ? 1 : 0;
                ok = ok && finder::fit_steps(edges, p, polarity, settings, {}, scratch, {},
                                             settings.iterations);
                ASSERT_EQ(whole.has_value(), ok) << polarity << " " << first;
                if (!ok)
                    continue;
                const finder::fitted_ellipse split =
                    finder::finish_fit(edges, p.shape, polarity, settings, {}, scratch);
                EXPECT_EQ(whole->shape.cx, split.shape.cx) << polarity << " " << first;
                EXPECT_EQ(whole->shape.b, split.shape.b) << polarity << " " << first;
                EXPECT_EQ(whole->shape.theta, split.shape.theta) << polarity << " " << first;
                EXPECT_EQ(whole->score, split.score) << polarity << " " << first;
            }
    EXPECT_GT(taken_on, 6);
}

// The senses of the points about an ellipse in stretches of their own (a
// ground brighter on one side) against senses mixed all round (texture):
// the share of each sector's commoner sense.
TEST(polarity_near, tells_senses_in_stretches_from_senses_mixed) {
    const finder::ellipse e{100.0, 90.0, 50.0, 30.0, 0.7};
    for (const bool mixed : {false, true}) {
        std::mt19937 random(5);
        std::bernoulli_distribution coin(0.5);
        std::vector<edge_point> points;
        for (int i = 0; i < 600; ++i) {
            const double t = 6.283185307179586 * i / 600.0;
            const double u = e.a * std::cos(t), v = e.b * std::sin(t);
            const double x = e.cx + u * std::cos(e.theta) - v * std::sin(e.theta);
            const double y = e.cy + u * std::sin(e.theta) + v * std::cos(e.theta);
            const double sense = mixed ? (coin(random) ? 1.0 : -1.0) : (t < 2.0 ? 1.0 : -1.0);
            const double nx = (x - e.cx) * sense, ny = (y - e.cy) * sense, g = std::hypot(nx, ny);
            points.push_back({static_cast<float>(x), static_cast<float>(y),
                              static_cast<float>(nx / g), static_cast<float>(ny / g), 30.0f, 1.0f});
        }
        const finder::edge_map edges(points, 200, 200);
        const finder::polarity_share share =
            finder::polarity_near(edges, e, finder::fit_settings{}, 2.0);
        EXPECT_NEAR(share.outward, mixed ? 0.5 : 2.0 / 6.283185307179586, 0.06) << mixed;
        if (mixed)
            EXPECT_LT(share.sector_purity, 0.7);
        else
            EXPECT_GT(share.sector_purity, 0.95);
    }
}

// Edge points on a grid 1.5 pixels apart (0.444 a square pixel), their
// gradients turned at random: about an ellipse, those further than 0.5
// radian from its normal (either sense) are 1 - 1 / pi of them, 0.303 a
// square pixel of the band.
TEST(polarity_near, measures_the_density_of_the_clutter_about_a_guess) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> turn(0.0, 6.283185307179586);
    std::vector<edge_point> points;
    for (double y = 0.25; y < 200.0; y += 1.5)
        for (double x = 0.25; x < 200.0; x += 1.5) {
            const double t = turn(random);
            points.push_back({static_cast<float>(x), static_cast<float>(y),
                              static_cast<float>(std::cos(t)), static_cast<float>(std::sin(t)),
                              30.0f, 1.0f});
        }
    const finder::edge_map edges(points, 200, 200);
    for (const double tolerance : {3.0, 6.0}) {
        const finder::polarity_share share = finder::polarity_near(
            edges, {100.0, 95.0, 60.0, 35.0, 0.4}, finder::fit_settings{}, tolerance);
        EXPECT_NEAR(share.clutter_density, 0.444 * (1.0 - 1.0 / 3.141592653589793), 0.03)
            << tolerance;
    }
}

}  // namespace
