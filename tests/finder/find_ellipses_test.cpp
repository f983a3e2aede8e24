// find_ellipses on images in memory: ellipses rendered by exact area
// coverage with known geometry (sizes from 10 pixels to most of the frame,
// axis ratios to 4, any tilt, filled and drawn, overlapping, touching the
// border, with noise and blur), images with no ellipse, and photographs
// with measured references.

#include "ellipse_pairs/find_ellipses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "image_io/image_io.h"
#include "scenes/coverage.h"
#include "scenes/random_scene.h"

namespace {

namespace ep = ellipse_pairs;

struct drawn {
    ellipse_shape shape;
    double level;
    double pen = 0.0;  // 0: filled; otherwise an outline of this width
};

struct scene_case {
    const char* name;
    int rows, cols;
    double background;
    std::vector<drawn> ellipses;
    double blur = 0.6;
    double noise = 3.0;
};

std::vector<std::uint8_t> render(const scene_case& s) {
    canvas c = make_canvas(s.rows, s.cols, s.background);
    for (const drawn& d : s.ellipses) {
        if (d.pen > 0)
            paint_ring(c, d.shape, d.pen, d.level);
        else
            paint_ellipse(c, d.shape, d.level);
    }
    gaussian_blur(c, s.blur);
    scene_random random(7);
    add_gaussian_noise(c, s.noise, random);
    return quantise(c);
}

// The found ellipse within max(1 px, 5% of b) of e's centre with an area
// within `area_tolerance`, or null.
const ep::found_ellipse* match(const std::vector<ep::found_ellipse>& found, const ellipse_shape& e,
                               double area_tolerance) {
    const double area = std::numbers::pi * e.a * e.b;
    for (const ep::found_ellipse& f : found)
        if (std::hypot(f.cx - e.cx, f.cy - e.cy) <= std::max(1.0, 0.05 * e.b) &&
            std::fabs(f.area / area - 1.0) <= area_tolerance)
            return &f;
    return nullptr;
}

TEST(find_ellipses, finds_rendered_ellipses_within_a_pixel_and_five_percent_of_area) {
    const double deg = std::numbers::pi / 180.0;
    const scene_case cases[] = {
        {"ten pixels across", 64, 64, 60, {{{31.3, 30.7, 5.0, 4.0, 20 * deg}, 200}}},
        {"most of the frame", 240, 320, 50, {{{160.4, 119.6, 150.0, 105.0, 5 * deg}, 180}}},
        {"ratio 4, tilted", 160, 160, 120, {{{80.2, 79.9, 48.0, 12.0, -35 * deg}, 30}}},
        {"several sizes and tilts",
         256,
         256,
         90,
         {{{60.5, 64.2, 30.0, 18.0, 70 * deg}, 200},
          {{180.3, 60.8, 16.0, 11.0, -40 * deg}, 20},
          {{120.1, 180.6, 40.0, 36.0, 0.0}, 160},
          {{205.7, 200.2, 12.0, 6.0, 85 * deg}, 230}}},
        {"drawn outlines",
         128,
         128,
         230,
         {{{40.2, 40.7, 13.0, 9.0, 30 * deg}, 20, 1.0},
          {{90.6, 85.3, 14.5, 12.0, -60 * deg}, 20, 1.0}}},
        {"an outline drawn 8 times larger",
         320,
         320,
         230,
         {{{160.3, 159.8, 110.0, 70.0, 25 * deg}, 20, 8.0}},
         3.0},
        {"overlapping",
         160,
         200,
         70,
         {{{80.4, 80.2, 40.0, 22.0, 10 * deg}, 200}, {{120.7, 84.9, 30.0, 20.0, -50 * deg}, 140}}},
        {"touching the border", 120, 160, 100, {{{30.0, 60.3, 29.5, 20.0, 0.0}, 220}}},
        // The thin one, of a grey between the other and the background, has
        // edges of both senses, broken at four crossings.
        {"painted across another",
         120,
         160,
         50,
         {{{90.3, 60.6, 33.5, 10.0, 9 * deg}, 180}, {{73.4, 56.7, 23.0, 6.0, -80 * deg}, 115}},
         0.9},
        {"noise and blur",
         200,
         200,
         110,
         {{{70.3, 80.6, 35.0, 20.0, 40 * deg}, 180}, {{140.2, 140.4, 25.0, 22.0, -10 * deg}, 40}},
         2.0,
         12.0},
        // Inside clipped at white, and a dark one on a background clipped
        // at white: the gradient's maximum of a clipped ramp lies half a
        // pixel off the edge, a fifth of the area of the smallest.
        {"clipped at white inside",
         96,
         128,
         60,
         {{{30.4, 40.7, 6.5, 5.5, 20 * deg}, 440}, {{85.2, 50.3, 20.0, 12.0, -30 * deg}, 400}},
         0.8,
         2.0},
        {"on a background clipped at white",
         96,
         96,
         340,
         {{{47.6, 48.2, 7.0, 6.0, 0.0}, 70}},
         0.7,
         2.0},
    };
    for (const scene_case& s : cases) {
        SCOPED_TRACE(s.name);
        const std::vector<std::uint8_t> img = render(s);
        const std::vector<ep::found_ellipse> found =
            ep::find_ellipses({img.data(), s.rows, s.cols});
        EXPECT_EQ(found.size(), s.ellipses.size());
        for (const drawn& d : s.ellipses) {
            SCOPED_TRACE(testing::Message() << d.shape.cx << ", " << d.shape.cy);
            const ep::found_ellipse* f = match(found, d.shape, 0.05);
            ASSERT_NE(f, nullptr);
            EXPECT_NEAR(f->a, d.shape.a, std::max(1.0, 0.03 * d.shape.a));
            EXPECT_NEAR(f->b, d.shape.b, std::max(1.0, 0.03 * d.shape.b));
            if (d.shape.a > 1.2 * d.shape.b) {
                const double turn = std::remainder(f->angle_deg - d.shape.tilt / deg, 180.0);
                EXPECT_NEAR(turn, 0.0, 3.0);
            }
            EXPECT_GE(f->score, ep::find_options{}.min_score);
            EXPECT_LE(f->score, 1.0);
            EXPECT_GT(f->angle_deg, -90.0);
            EXPECT_LE(f->angle_deg, 90.0);
            EXPECT_GE(f->a, f->b);
            EXPECT_NEAR(f->area, std::numbers::pi * f->a * f->b, 1e-6 * f->area);
        }
    }
}

TEST(find_ellipses, finds_the_centre_of_a_clean_ellipse_to_a_twentieth_of_a_pixel) {
    const scene_case s{"clean", 200, 200, 80, {{{101.37, 98.61, 45.0, 30.0, 0.3}, 190}}, 0.8, 2.0};
    const std::vector<std::uint8_t> img = render(s);
    const auto found = ep::find_ellipses({img.data(), s.rows, s.cols});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].cx, 101.37, 0.05);
    EXPECT_NEAR(found[0].cy, 98.61, 0.05);
}

TEST(find_ellipses, finds_nothing_where_there_is_no_ellipse) {
    const int rows = 200, cols = 240;
    std::vector<std::vector<std::uint8_t>> images;
    images.push_back(
        std::vector<std::uint8_t>(static_cast<std::size_t>(rows * cols), 128));  // blank
    {
        canvas c = make_canvas(rows, cols, 128);
        scene_random random(3);
        add_gaussian_noise(c, 20.0, random);
        images.push_back(quantise(c));  // pure noise
    }
    {
        canvas c = make_canvas(rows, cols, 90);
        paint_stroke(c, {20.0, 30.0}, {220.0, 60.0}, 3.0, 200);
        paint_stroke(c, {60.0, 20.0}, {70.0, 180.0}, 2.0, 30);
        const point2 square[] = {{120.0, 100.0}, {200.0, 110.0}, {190.0, 185.0}, {115.0, 175.0}};
        paint_polygon(c, square, 220);
        const point2 triangle[] = {{20.0, 190.0}, {50.0, 120.0}, {90.0, 195.0}};
        paint_polygon(c, triangle, 10);
        gaussian_blur(c, 0.7);
        scene_random random(5);
        add_gaussian_noise(c, 3.0, random);
        images.push_back(quantise(c));  // lines and corners
    }
    for (const int seed : {3, 4}) {
        // Dark and bright strokes 3 to 7 pixels wide across one another:
        // a stroke's rounded end and a crossing make a sliver's two sides
        // and one end.
        scene_random random(seed);
        canvas c = make_canvas(rows, cols, 110);
        for (int i = 0; i < 8; ++i) {
            const point2 p{random.uniform(0, cols), random.uniform(0, rows)};
            const point2 q{random.uniform(0, cols), random.uniform(0, rows)};
            paint_stroke(c, p, q, random.uniform(3.0, 7.0), random.uniform(0, 1) < 0.5 ? 40 : 200);
        }
        gaussian_blur(c, 0.7);
        add_gaussian_noise(c, 2.0, random);
        images.push_back(quantise(c));
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ep::find_ellipses({images[i].data(), rows, cols}).empty());
    }
}

TEST(find_ellipses, finds_next_to_nothing_in_a_texture_of_short_strokes) {
    // Blades of grass, gravel, wood grain: short strokes of every direction
    // and grey, so close together that some curve round like an ellipse's
    // arc; edges cross every such curve, which an ellipse's own edge does
    // not.
    const int rows = 200, cols = 240;
    std::size_t rows_found = 0;
    for (int seed = 1; seed <= 6; ++seed) {
        scene_random random(seed);
        canvas c = make_canvas(rows, cols, 120);
        for (int i = 0; i < 600; ++i) {
            const point2 p{random.uniform(0, cols), random.uniform(0, rows)};
            const double turn = random.uniform(0, std::numbers::pi),
                         length = random.uniform(6.0, 18.0);
            const point2 q{p.x + length * std::cos(turn), p.y + length * std::sin(turn)};
            paint_stroke(c, p, q, random.uniform(1.5, 3.5), random.uniform(40, 220));
        }
        gaussian_blur(c, 0.7);
        add_gaussian_noise(c, 2.0, random);
        const std::vector<std::uint8_t> img = quantise(c);
        rows_found += ep::find_ellipses({img.data(), rows, cols}).size();
    }
    EXPECT_LE(rows_found, 10u);  // 30 when the crossing edges are not weighed
}

TEST(find_ellipses, reports_an_edge_in_strong_noise_once) {
    // Three ellipses in noise of 17 grey levels: the large one's edge is
    // fitted at full resolution and again, as a smaller ellipse along part
    // of it, from a coarser level's edge points.
    const scene_image scene = make_scene("noisy", 0, 2);
    ASSERT_EQ(scene.truth.size(), 3u);
    const auto found = ep::find_ellipses({scene.pixels.data(), scene.rows, scene.cols});
    EXPECT_EQ(found.size(), 3u);
    for (const truth_ellipse& t : scene.truth)
        EXPECT_NE(match(found, t.shape, 0.15), nullptr) << t.shape.cx << ", " << t.shape.cy;
}

TEST(find_ellipses, takes_empty_and_tiny_images_and_refuses_bad_options) {
    EXPECT_TRUE(ep::find_ellipses({nullptr, 0, 0}).empty());
    EXPECT_TRUE(ep::find_ellipses({nullptr, 0, 9}).empty());
    const std::uint8_t one = 7;
    EXPECT_TRUE(ep::find_ellipses({&one, 1, 1}).empty());
    struct bad_option {
        const char* name;
        ep::find_options o;
    };
    std::vector<bad_option> bad(6);
    bad[0] = {"negative sigma", {}};
    bad[0].o.sigma = -1;
    bad[1] = {"low above high", {}};
    bad[1].o.low = 9;
    bad[1].o.high = 3;
    bad[2] = {"score above 1", {}};
    bad[2].o.min_score = 1.5;
    bad[3] = {"ratio below 1", {}};
    bad[3].o.max_ratio = 0.5;
    bad[4] = {"sizes the wrong way round", {}};
    bad[4].o.min_size = 50;
    bad[4].o.max_size = 20;
    bad[5] = {"not a number", {}};
    bad[5].o.sigma = std::nan("");
    for (const bad_option& b : bad)
        EXPECT_THROW(ep::find_ellipses({&one, 1, 1}, b.o), std::invalid_argument) << b.name;
}

TEST(find_ellipses, sizes_and_counts_limit_the_rows) {
    const scene_case s{"three sizes",
                       200,
                       200,
                       60,
                       {{{50.2, 50.3, 30.0, 20.0, 0.2}, 200},
                        {{140.4, 60.6, 15.0, 10.0, 1.0}, 200},
                        {{100.1, 150.5, 8.0, 6.0, 0.0}, 200}}};
    const std::vector<std::uint8_t> img = render(s);
    ep::find_options o;
    EXPECT_EQ(ep::find_ellipses({img.data(), 200, 200}, o).size(), 3u);
    o.min_size = 20;  // major axes 60, 30 and 16
    EXPECT_EQ(ep::find_ellipses({img.data(), 200, 200}, o).size(), 2u);
    o.max_size = 40;
    EXPECT_EQ(ep::find_ellipses({img.data(), 200, 200}, o).size(), 1u);
    ep::find_options first;
    first.max_results = 1;
    const auto one = ep::find_ellipses({img.data(), 200, 200}, first);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].a, 30.0, 1.0);  // the longest supported perimeter comes first
}

// The references of a photograph: cx cy a b by their header names.
std::vector<ellipse_shape> references(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::vector<std::string> names;
    std::vector<ellipse_shape> out;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::vector<std::string> cells;
        std::string cell;
        while (std::getline(fields, cell, '\t'))
            cells.push_back(cell);
        if (names.empty()) {
            names = cells;
            continue;
        }
        auto value = [&](const char* name) {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == name)
                    return std::stod(cells[i]);
            return 0.0;
        };
        out.push_back({value("cx"), value("cy"), value("a"), value("b"),
                       value("angle_deg") * std::numbers::pi / 180});
    }
    return out;
}

TEST(find_ellipses, finds_the_coins_of_a_photograph) {
    const grey_image img = read_grey(std::string(SOURCE_DIR) + "/samples/photos/coins.png");
    const std::vector<ellipse_shape> coins =
        references(std::string(SOURCE_DIR) + "/samples/photos/coins.truth.tsv");
    ASSERT_EQ(coins.size(), 24u);
    const auto found = ep::find_ellipses({img.pixels.data(), img.rows, img.cols});
    // The references are good to a few tenths of a pixel and 3 to 7% in
    // area (the coins are hand-struck), so the area may differ by 8%. Two
    // coins have a ring struck inside the rim: taken for the two edges of
    // one drawn outline, rim and ring would give an ellipse between them.
    int matched = 0;
    for (const ellipse_shape& c : coins)
        matched += match(found, c, 0.08) != nullptr;
    EXPECT_EQ(matched, 24);
    // The relief struck on a coin (heads, letters, inner rings) gives no
    // rows of its own: nothing found lies within a coin but the coin.
    for (const ep::found_ellipse& f : found)
        for (const ellipse_shape& c : coins)
            EXPECT_FALSE(std::hypot(f.cx - c.cx, f.cy - c.cy) + f.a < c.b &&
                         match({f}, c, 0.08) == nullptr)
                << "a row at (" << f.cx << ", " << f.cy << ") inside the coin at (" << c.cx << ", "
                << c.cy << ")";
}

// An image enlarged k times by cubic convolution (a = -0.75, as common
// resamplers' bicubic mode), pixel centres aligned, edges clamped: what a
// camera of k times the pixels would give, about.
std::vector<std::uint8_t> enlarge_cubic(const grey_image& img, int k) {
    auto weight = [](double t) {
        const double a = -0.75, x = std::fabs(t);
        return x < 1.0   ? ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0
               : x < 2.0 ? ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a
                         : 0.0;
    };
    const int rows = img.rows * k, cols = img.cols * k;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    auto at = [&](int y, int x) {
        y = std::clamp(y, 0, img.rows - 1);
        x = std::clamp(x, 0, img.cols - 1);
        return static_cast<double>(
            img.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.cols) +
                       static_cast<std::size_t>(x)]);
    };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const double sy = (y + 0.5) / k - 0.5, sx = (x + 0.5) / k - 0.5;
            const int y0 = static_cast<int>(std::floor(sy)), x0 = static_cast<int>(std::floor(sx));
            double v = 0.0;
            for (int j = -1; j <= 2; ++j)
                for (int i = -1; i <= 2; ++i)
                    v += weight(sy - (y0 + j)) * weight(sx - (x0 + i)) * at(y0 + j, x0 + i);
            out[static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) +
                static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    return out;
}

// The coins photographed with 2, 4 and 8 times the pixels: the same 24
// coins, scaled, and nothing else. The soft shadowed rim of one coin is
// placed differently at each scale by up to a twelfth of its size, so a
// coin is matched by a row within a tenth of its semi-minor axis and a
// tenth of its area (well within the region overlap of 0.8 by which the
// photograph benchmark counts a row true).
TEST(find_ellipses, finds_the_coins_of_a_photograph_enlarged) {
    const grey_image img = read_grey(std::string(SOURCE_DIR) + "/samples/photos/coins.png");
    const std::vector<ellipse_shape> coins =
        references(std::string(SOURCE_DIR) + "/samples/photos/coins.truth.tsv");
    for (const int k : {2, 4, 8}) {
        SCOPED_TRACE("enlarged " + std::to_string(k) + " times");
        const std::vector<std::uint8_t> pixels = enlarge_cubic(img, k);
        const auto found = ep::find_ellipses({pixels.data(), img.rows * k, img.cols * k});
        int matched = 0;
        for (const ellipse_shape& c : coins) {
            const ellipse_shape e{(c.cx + 0.5) * k - 0.5, (c.cy + 0.5) * k - 0.5, c.a * k, c.b * k,
                                  c.tilt};
            matched += std::any_of(found.begin(), found.end(), [&](const ep::found_ellipse& f) {
                return std::hypot(f.cx - e.cx, f.cy - e.cy) <= 0.1 * e.b &&
                       std::fabs(f.area / (std::numbers::pi * e.a * e.b) - 1.0) <= 0.1;
            });
        }
        EXPECT_EQ(matched, 24);
        EXPECT_LE(found.size(), 25u);
    }
}

TEST(find_ellipses, finds_the_cell_and_not_the_specks_and_ripples_around_it) {
    const grey_image img = read_grey(std::string(SOURCE_DIR) + "/samples/photos/cell.png");
    const std::vector<ellipse_shape> cell =
        references(std::string(SOURCE_DIR) + "/samples/photos/cell.truth.tsv");
    ASSERT_EQ(cell.size(), 1u);
    // The references' own error is a few tenths of a pixel and 7% in area.
    const auto found = ep::find_ellipses({img.pixels.data(), img.rows, img.cols});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(match(found, cell[0], 0.1), nullptr);
}

}  // namespace

namespace {

// A lumpy ellipse as a polygon: the radius wobbles by `wobble` of itself,
// as a hand-struck coin's or a cell's outline does.
std::vector<point2> lumpy_outline(const ellipse_shape& e, double wobble, int lobes) {
    std::vector<point2> v;
    const int n = 240;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * i / n;
        const double r = 1.0 + wobble * std::sin(lobes * t + 0.7);
        const double u = e.a * r * std::cos(t), w = e.b * r * std::sin(t);
        v.push_back({e.cx + u * std::cos(e.tilt) - w * std::sin(e.tilt),
                     e.cy + u * std::sin(e.tilt) + w * std::cos(e.tilt)});
    }
    return v;
}

}  // namespace

// The same scene as a camera of 1, 2, 4 and 8 times the pixels sees it:
// every length, the blur included, scaled; the noise of each pixel the same.
// The rows are the same ellipses, scaled.
TEST(find_ellipses, finds_the_same_ellipses_at_every_resolution) {
    const std::vector<ellipse_shape> shapes = {
        {40.0, 45.0, 24.0, 20.0, 0.3},  // two touching lumpy discs
        {85.0, 47.0, 21.0, 19.0, -0.2},
        {60.0, 110.0, 30.0, 16.0, 0.9},   // an elongated one
        {130.0, 120.0, 14.0, 12.0, 0.0},  // a small one
    };
    for (const int k : {1, 2, 4, 8}) {
        SCOPED_TRACE("scale " + std::to_string(k));
        canvas c = make_canvas(160 * k, 170 * k, 60.0);
        std::vector<ellipse_shape> scaled;
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            const ellipse_shape& s = shapes[i];
            const ellipse_shape e{(s.cx + 0.5) * k - 0.5, (s.cy + 0.5) * k - 0.5, s.a * k, s.b * k,
                                  s.tilt};
            scaled.push_back(e);
            paint_polygon(c, lumpy_outline(e, 0.015, 5 + static_cast<int>(i)), 170.0 - 15.0 * i);
        }
        gaussian_blur(c, 0.8 * k);
        scene_random random(11);
        add_gaussian_noise(c, 3.0, random);
        const std::vector<std::uint8_t> pixels = quantise(c);
        const auto found = ep::find_ellipses({pixels.data(), c.rows, c.cols});
        EXPECT_EQ(found.size(), shapes.size());
        for (const ellipse_shape& e : scaled)
            EXPECT_NE(match(found, e, 0.08), nullptr) << e.cx << ", " << e.cy;
    }
}

// A tray of discs touching their neighbours, packed in hexagons, of greys
// from 120 to 225 on a dark ground: each is one row, and nothing else is.
// Level 0 tells each disc from its neighbours; the pyramid levels where
// its blurred edge would be sharp see the neighbours' edges crowd it.
TEST(find_ellipses, finds_each_of_a_tray_of_touching_discs) {
    const int rows = 240, cols = 320;
    canvas c = make_canvas(rows, cols, 40.0);
    std::vector<ellipse_shape> discs;
    const double r = 24.0;
    int n = 0;
    for (int row = 0; r + 4 + row * r * std::sqrt(3.0) < rows - r; ++row)
        for (double x = r + 4 + (row % 2) * r; x < cols - r; x += 2 * r, ++n) {
            const double y = r + 4 + row * r * std::sqrt(3.0);
            // Radii 0.86 to 1 of the spacing's half, so that some touch and
            // some all but touch; a slight tilt and squash.
            const double a = r * (0.86 + 0.02 * (n * 7 % 8)), b = a * (0.92 + 0.01 * (n % 8));
            discs.push_back({x + 0.3 * (n % 3), y - 0.2 * (n % 4), a, b, 0.4 * n});
            paint_ellipse(c, discs.back(), 120.0 + 15.0 * (n * 5 % 8));
        }
    gaussian_blur(c, 1.0);
    scene_random random(5);
    add_gaussian_noise(c, 3.0, random);
    const std::vector<std::uint8_t> pixels = quantise(c);
    const auto found = ep::find_ellipses({pixels.data(), rows, cols});
    EXPECT_EQ(found.size(), discs.size());
    for (const ellipse_shape& e : discs)
        EXPECT_NE(match(found, e, 0.05), nullptr) << e.cx << ", " << e.cy;
}

// Discs seen through a grid of bars (a cage, a sieve, a window's glazing
// bars): each outline is broken into arcs between the bars, none of them
// more than a sixth of it, and the bars' edges cross it at every junction.
// Each disc is one row all the same, grouped from its arcs across the bars.
TEST(find_ellipses, finds_discs_behind_a_grid_of_bars) {
    const int rows = 300, cols = 400;
    canvas c = make_canvas(rows, cols, 60.0);
    const std::vector<ellipse_shape> discs = {{100.5, 90.0, 62.0, 50.0, 0.5},
                                              {290.0, 95.5, 55.0, 45.0, -0.3},
                                              {105.0, 225.0, 50.0, 42.0, 1.2},
                                              {295.5, 220.0, 58.0, 40.0, 2.0}};
    for (const ellipse_shape& e : discs)
        paint_ellipse(c, e, 180.0);
    const double bar = 8.0, spacing = 50.0;
    for (double x = 10.0; x < cols; x += spacing)
        paint_polygon(
            c, std::vector<point2>{{x, 0}, {x + bar, 0}, {x + bar, 1.0 * rows}, {x, 1.0 * rows}},
            120.0);
    for (double y = 10.0; y < rows; y += spacing)
        paint_polygon(
            c, std::vector<point2>{{0, y}, {1.0 * cols, y}, {1.0 * cols, y + bar}, {0, y + bar}},
            120.0);
    gaussian_blur(c, 1.0);
    scene_random random(9);
    add_gaussian_noise(c, 2.0, random);
    const std::vector<std::uint8_t> pixels = quantise(c);
    const auto found = ep::find_ellipses({pixels.data(), rows, cols});
    for (const ellipse_shape& e : discs)
        EXPECT_NE(match(found, e, 0.05), nullptr) << e.cx << ", " << e.cy;
    // The squares between the bars are no ellipses.
    for (const ep::found_ellipse& f : found)
        EXPECT_GT(f.a, 30.0) << f.cx << ", " << f.cy;
}

// Thousands of ellipses (4800) in one image, in rows and columns, each touching
// nothing but close to its neighbours: at least 99% of them are rows, no row
// is anything else, and no guess is left unfitted (nothing caps the work
// short of the image).
TEST(find_ellipses, finds_every_ellipse_of_a_crowd_of_thousands) {
    const int across = 80, down = 60, cell = 26;
    canvas c = make_canvas(down * cell, across * cell, 50.0);
    std::vector<ellipse_shape> crowd;
    scene_random random(3);
    for (int r = 0; r < down; ++r)
        for (int q = 0; q < across; ++q) {
            const ellipse_shape e{q * cell + 12.5 + random.uniform(-1.0, 1.0),
                                  r * cell + 12.5 + random.uniform(-1.0, 1.0),
                                  random.uniform(8.0, 10.5), random.uniform(5.5, 7.5),
                                  random.uniform(-1.5, 1.5)};
            crowd.push_back(e);
            paint_ellipse(c, e, random.uniform(140.0, 220.0));
        }
    gaussian_blur(c, 0.7);
    add_gaussian_noise(c, 3.0, random);
    const std::vector<std::uint8_t> pixels = quantise(c);
    std::vector<std::string> reports;

    const auto found =
        ep::find_ellipses({pixels.data(), c.rows, c.cols}, {},
                          [&](const ep::progress_report& r) { reports.emplace_back(r.stage); });
    EXPECT_EQ(reports, (std::vector<std::string>{"edges", "guesses", "ellipses"}));
    std::size_t matched = 0;
    for (const ellipse_shape& e : crowd)
        matched += match(found, e, 0.1) != nullptr ? 1 : 0;
    EXPECT_GE(matched, 0.99 * static_cast<double>(crowd.size()));
    EXPECT_EQ(found.size(), matched);
}

// The threads share the edge detection and the fits, and the rows must not
// tell how many there were: every field of every row the same, bit for
// bit, on a photograph, on strokes with ellipses among them (guesses that
// fail, and their like passed over), and on a crowd in strong noise (fits
// that fall back on coarser levels).
TEST(find_ellipses, gives_the_same_rows_for_any_number_of_threads) {
    std::vector<std::pair<std::string, grey_image>> images;
    images.emplace_back("coins", read_grey(std::string(SOURCE_DIR) + "/samples/photos/coins.png"));
    for (const double noise : {2.0, 12.0}) {
        const int rows = 230, cols = 260;
        scene_random random(11);
        canvas c = make_canvas(rows, cols, 110);
        for (int i = 0; i < 300; ++i) {
            const point2 p{random.uniform(0, cols), random.uniform(0, rows)};
            const double turn = random.uniform(0, std::numbers::pi);
            const point2 q{p.x + 12.0 * std::cos(turn), p.y + 12.0 * std::sin(turn)};
            paint_stroke(c, p, q, 2.0, random.uniform(40, 220));
        }
        for (int i = 0; i < 40; ++i)
            paint_ellipse(c,
                          {random.uniform(10, cols - 10), random.uniform(10, rows - 10),
                           random.uniform(6, 30), random.uniform(5, 9), random.uniform(-1.5, 1.5)},
                          random.uniform(20, 240));
        gaussian_blur(c, 0.8);
        add_gaussian_noise(c, noise, random);
        images.emplace_back("scene, noise " + std::to_string(noise),
                            grey_image{rows, cols, quantise(c)});
    }
    for (const auto& [name, img] : images) {
        SCOPED_TRACE(name);
        const ep::image_view view{img.pixels.data(), img.rows, img.cols};
        ep::find_options o;
        o.min_score = 0.0;
        o.threads = 1;
        const auto one = ep::find_ellipses(view, o);
        EXPECT_GE(one.size(), 10u);
        for (const int threads : {2, 3, 8, 0}) {
            o.threads = threads;
            const auto many = ep::find_ellipses(view, o);
            ASSERT_EQ(many.size(), one.size()) << threads << " threads";
            for (std::size_t i = 0; i < one.size(); ++i) {
                const ep::found_ellipse &a = one[i], &b = many[i];
                EXPECT_TRUE(a.cx == b.cx && a.cy == b.cy && a.a == b.a && a.b == b.b &&
                            a.angle_deg == b.angle_deg && a.score == b.score &&
                            a.edge_votes == b.edge_votes && a.center_votes == b.center_votes)
                    << threads << " threads, row " << i;
            }
        }
    }
}
