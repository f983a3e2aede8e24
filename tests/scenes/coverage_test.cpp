/*
 * Checks the drawing of synthetic scenes, from the exact area a shape covers in one pixel to the
 * finished 8-bit image. Pixel (r, c) is the unit square centred on x = c, y = r, so a frame begins
 * at -0.5. Shapes painted at level 1 on a zero canvas leave their coverage in each pixel, which
 * lets the tests compare sums with areas and weighted means with centres. Blur, noise and rounding
 * to bytes are then checked on small canvases of their own.
 */
#include "scenes/coverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;

// On a zero canvas painted at level 1, this total is the shape's area in pixels.
double sum(const canvas& c) {
    double s = 0.0;
    for (const double v : c.level)
        s += v;
    return s;
}

// The level-weighted mean of the pixel centres.
point2 centroid(const canvas& c) {
    // x is the column and y the row. The canvas must not sum to zero, or the division has no
    // meaning.
    double s = 0.0, sx = 0.0, sy = 0.0;
    for (int r = 0; r < c.rows; ++r)
        for (int col = 0; col < c.cols; ++col) {
            const double v = c.level[static_cast<std::size_t>(r * c.cols + col)];
            s += v;
            sx += v * col;
            sy += v * r;
        }
    return {sx / s, sy / s};
}

canvas painted(int side, const ellipse_shape& e) {
    canvas c = make_canvas(side, side, 0.0);
    paint_ellipse(c, e, 1.0);
    return c;
}

TEST(ellipse_coverage, follows_a_nearly_straight_boundary_exactly) {
    // A circle of radius 100 whose right-hand boundary crosses pixel (0, 0)
    // near x = x_edge: the pixel's area inside is the integral over y in
    // [-0.5, 0.5] of (cx + sqrt(R^2 - y^2)) - (-0.5), in closed form.
    const double radius = 100.0;
    // The edges stay inside the pixel's span of -0.5 to 0.5. The arc bends by only about 0.00125
    // over the pixel's height, so the boundary leaves through the top and bottom and the closed
    // form holds.
    for (const double x_edge : {-0.4, -0.1, 0.0, 0.25, 0.45}) {
        SCOPED_TRACE(x_edge);
        const double cx = x_edge - radius;
        // The integral of sqrt(R^2 - y^2) from -h to h is h sqrt(R^2 - h^2) + R^2 asin(h / R). For
        // x_edge = 0 it is about 99.99958, and adding cx + 0.5 = -99.5 gives a coverage of
        // 0.49958.
        const double h = 0.5, integral_sqrt = h * std::sqrt(radius * radius - h * h) +
                                              radius * radius * std::asin(h / radius);
        const double expected = (cx + 0.5) + integral_sqrt;
        // The tilt of 0.3 must make no difference, as the shape is a circle.
        EXPECT_NEAR(ellipse_pixel_coverage({cx, 0.0, radius, radius, 0.3}, 0, 0), expected, 1e-9);
    }
}

TEST(ellipse_coverage, agrees_with_dense_sampling_on_every_pixel) {
    // The plain reference: 400 x 400 samples per pixel. Its own error is a
    // few 1e-4 per boundary pixel.
    const ellipse_shape shapes[] = {
        {5.3, 4.8, 3.0, 1.2, 0.7},
        {4.0, 5.0, 2.0, 2.0, 0.0},
        {5.5, 5.5, 4.4, 1.1, -1.3},
    };
    const int n = 400;
    for (const ellipse_shape& e : shapes) {
        SCOPED_TRACE(e.a);
        const double co = std::cos(e.tilt), si = std::sin(e.tilt);
        for (int r = 0; r < 11; ++r)
            for (int col = 0; col < 11; ++col) {
                int hits = 0;
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) {
                        // Samples sit in the middle of their sub-cells: in column 0 the first is
                        // at x = -0.5 + 0.5/400 = -0.49875.
                        const double dx = col - 0.5 + (j + 0.5) / n - e.cx;
                        const double dy = r - 0.5 + (i + 0.5) / n - e.cy;
                        // The offset is turned by -tilt into the ellipse's own axes and divided by
                        // the semi-axes, so inside means within the unit circle.
                        const double u = (co * dx + si * dy) / e.a, v = (-si * dx + co * dy) / e.b;
                        hits += u * u + v * v <= 1.0;
                    }
                EXPECT_NEAR(ellipse_pixel_coverage(e, r, col), hits / double(n * n), 2e-3)
                    << "pixel " << r << "," << col;
            }
    }
}

// Each ellipse lies wholly in the 66 x 66 frame, which spans -0.5 to 65.5; the widest reaches x =
// 33.27 + 30 = 63.27 at most. A clipped shape would fall short of pi a b.
TEST(ellipse_coverage, adds_up_to_pi_a_b) {
    const ellipse_shape shapes[] = {
        {20.0, 20.0, 1.5, 0.8, 0.4},      // smaller than two pixels
        {20.5, 19.5, 12.0, 3.0, -0.9},    // ratio 4, centre on a pixel corner
        {33.27, 31.91, 30.0, 29.0, 1.5},  // nearly a circle, most of the frame
        {21.13, 18.77, 17.0, 5.0, pi / 2},
    };
    for (const ellipse_shape& e : shapes) {
        SCOPED_TRACE(e.a);
        EXPECT_NEAR(sum(painted(66, e)) / (pi * e.a * e.b), 1.0, 1e-12);
    }
}

TEST(ellipse_coverage, centroid_is_the_centre) {
    // Centred on the half-pixel lattice, the rendering is point-symmetric
    // about the centre: the centroid is exact.
    const ellipse_shape symmetric[] = {
        {30.0, 30.0, 9.0, 3.0, 0.61}, {30.5, 29.5, 20.0, 6.0, -1.1}, {29.5, 30.0, 4.0, 4.0, 0.0}};
    for (const ellipse_shape& e : symmetric) {
        SCOPED_TRACE(e.cx);
        const point2 c = centroid(painted(61, e));
        EXPECT_NEAR(c.x, e.cx, 1e-9);
        EXPECT_NEAR(c.y, e.cy, 1e-9);
    }
    // Anywhere else the pixel-centre moments of an exact coverage image differ
    // from the true centre by a bias that falls as b^-1.5 (about 1e-3 px at
    // b = 8): far below a detector's 0.05 px.
    scene_random rnd(11);
    // The frame holds every draw: a is at most 25 * 1.5 = 37.5 and the centre lies between 40 and
    // 41, so the shape stays between 2.5 and 78.5.
    for (int k = 0; k < 40; ++k) {
        const double b = rnd.uniform(15.0, 25.0);
        // A braced list is evaluated from left to right, so the random draws happen in a fixed
        // order and the shapes repeat from run to run.
        const ellipse_shape e{40.0 + rnd.uniform(0, 1), 40.0 + rnd.uniform(0, 1),
                              b * rnd.uniform(1.0, 1.5), b, rnd.uniform(-1.5, 1.5)};
        SCOPED_TRACE(k);
        const point2 c = centroid(painted(81, e));
        EXPECT_LT(std::hypot(c.x - e.cx, c.y - e.cy), 1e-3);
    }
}

TEST(ring_coverage, is_a_pen_of_the_given_width_around_the_ellipse) {
    // Area pi ((a + w/2)(b + w/2) - (a - w/2)(b - w/2)) = pi w (a + b).
    const struct {
        ellipse_shape e;
        double width;
    } cases[] = {{{30.0, 30.0, 14.0, 4.0, 0.3}, 1.0}, {{30.5, 29.5, 20.0, 9.0, -0.8}, 8.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        canvas img = make_canvas(61, 61, 0.0);
        paint_ring(img, c.e, c.width, 1.0);
        // The expected areas are pi * 1 * 18 = 56.5 and pi * 8 * 29 = 728.8. The inner semi-axes
        // stay positive, at least 3.5 and 5, so the hole exists and the subtraction of the two
        // ellipses holds.
        EXPECT_NEAR(sum(img), pi * c.width * (c.e.a + c.e.b), 1e-9);
        const point2 m = centroid(img);
        EXPECT_NEAR(m.x, c.e.cx, 1e-9);
        EXPECT_NEAR(m.y, c.e.cy, 1e-9);
        // The ring is hollow: the centre pixel is untouched.
        EXPECT_EQ(img.level[static_cast<std::size_t>(30 * 61 + 30)], 0.0);
    }
}

// The first two triangles share their corners in opposite order. The signed area changes sign with
// the order, but the coverage must be 0.5 both times.
TEST(polygon_coverage, measures_areas_in_either_orientation) {
    const std::vector<point2> half = {{-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}};
    const std::vector<point2> half_cw = {{-0.5, 0.5}, {0.5, -0.5}, {-0.5, -0.5}};
    const std::vector<point2> big = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    const std::vector<point2> away = {{3, 3}, {4, 3}, {4, 4}};
    EXPECT_NEAR(polygon_pixel_coverage(half, 0, 0), 0.5, 1e-15);
    EXPECT_NEAR(polygon_pixel_coverage(half_cw, 0, 0), 0.5, 1e-15);
    // The arguments are row, then column, and may be negative: the square from -5 to 5 contains
    // all of pixel (1, -2).
    EXPECT_NEAR(polygon_pixel_coverage(big, 1, -2), 1.0, 1e-15);
    EXPECT_EQ(polygon_pixel_coverage(away, 0, 0), 0.0);
}

TEST(polygon_coverage, draws_strokes_with_square_ends) {
    // From (2, 5) to (12, 5), 2 wide: x in [1, 13], y in [4, 6].
    canvas c = make_canvas(12, 16, 0.0);
    paint_stroke(c, {2.0, 5.0}, {12.0, 5.0}, 2.0, 1.0);
    // The square ends add half the width at each end, so the length is 10 + 2 = 12 and the area 12
    // * 2 = 24.
    EXPECT_NEAR(sum(c), 24.0, 1e-12);
    const auto at = [&](int r, int col) {
        return c.level[static_cast<std::size_t>(r * 16 + col)];
    };
    // Row 5 spans y from 4.5 to 5.5, wholly inside. Row 4 is cut in half at y = 4, column 13 at x
    // = 13, and pixel (6, 1) is cut both ways, leaving 0.5 * 0.5 = 0.25.
    EXPECT_NEAR(at(5, 7), 1.0, 1e-12);
    EXPECT_NEAR(at(4, 7), 0.5, 1e-12);
    EXPECT_NEAR(at(6, 1), 0.25, 1e-12);
    EXPECT_NEAR(at(5, 13), 0.5, 1e-12);
    EXPECT_EQ(at(3, 7), 0.0);
}

TEST(painting, later_shapes_cover_earlier_ones_by_their_coverage) {
    canvas c = make_canvas(3, 3, 10.0);
    const std::vector<point2> whole = {{-0.5, -0.5}, {2.5, -0.5}, {2.5, 2.5}, {-0.5, 2.5}};
    const std::vector<point2> left_half_of_centre = {
        {0.5, 0.5}, {1.0, 0.5}, {1.0, 1.5}, {0.5, 1.5}};
    paint_polygon(c, whole, 100.0);
    paint_polygon(c, left_half_of_centre, 200.0);
    // Index 4 is the centre pixel, half covered by the second shape: 0.5 * 100 + 0.5 * 200 = 150.
    // Index 0 is fully covered by the first shape only, so nothing of the background 10 remains.
    EXPECT_NEAR(c.level[4], 150.0, 1e-12);
    EXPECT_NEAR(c.level[0], 100.0, 1e-12);
}

TEST(gaussian_blur, spreads_an_impulse_into_a_gaussian_of_sigma) {
    canvas c = make_canvas(41, 41, 0.0);
    c.level[20 * 41 + 20] = 1.0;
    gaussian_blur(c, 2.0);
    EXPECT_NEAR(sum(c), 1.0, 1e-12);
    double var_x = 0.0;
    for (int r = 0; r < 41; ++r)
        for (int col = 0; col < 41; ++col) {
            const double v = c.level[static_cast<std::size_t>(r * 41 + col)];
            // The levels sum to 1, so this second moment about the impulse is the variance itself,
            // expected to be sigma^2 = 4.
            var_x += v * (col - 20) * (col - 20);
            // Comparing with the transposed pixel shows that rows and columns are blurred alike.
            EXPECT_NEAR(v, c.level[static_cast<std::size_t>(col * 41 + r)], 1e-15);
        }
    EXPECT_NEAR(var_x, 4.0, 4e-3);
}

// With sigma 3 on a 9 x 7 image the Gaussian reaches past the border from every pixel. Weight
// falling outside has to be made up for, or the edges would drop below 77.
TEST(gaussian_blur, keeps_a_flat_image_flat_up_to_the_border_and_zero_sigma_is_identity) {
    canvas flat = make_canvas(9, 7, 77.0);
    gaussian_blur(flat, 3.0);
    for (const double v : flat.level)
        EXPECT_NEAR(v, 77.0, 1e-12);
    canvas c = make_canvas(2, 2, 0.0);
    c.level = {1.0, 2.0, 3.0, 4.0};
    // Sigma 0 would divide by zero in the Gaussian formula, so it has to leave the levels exactly
    // as they were.
    gaussian_blur(c, 0.0);
    EXPECT_EQ(c.level, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
}

TEST(gaussian_noise, has_the_asked_deviation_and_repeats_with_the_seed) {
    // The declarators are initialised in order, so b and other copy a while it is still blank.
    canvas a = make_canvas(256, 256, 0.0), b = a, other = a;
    scene_random ra(42), rb(42), ro(43);
    add_gaussian_noise(a, 5.0, ra);
    add_gaussian_noise(b, 5.0, rb);
    add_gaussian_noise(other, 5.0, ro);
    EXPECT_EQ(a.level, b.level);
    EXPECT_NE(a.level, other.level);
    double s = 0.0, s2 = 0.0;
    for (const double v : a.level) {
        s += v;
        s2 += v * v;
    }
    const double n = static_cast<double>(a.level.size()), mean = s / n;
    // With 65536 samples the mean has a standard error of 5/256, about 0.02, and the deviation one
    // of about 0.014, so a tolerance of 0.1 leaves ample room.
    EXPECT_NEAR(mean, 0.0, 0.1);
    EXPECT_NEAR(std::sqrt(s2 / n - mean * mean), 5.0, 0.1);
}

// Halves go up: 0.5 gives 1 and 254.5 gives 255, where rounding halves to even would give 0 and
// 254. Values outside 0 to 255 must be clipped before the conversion, which is undefined for a
// double that doesn't fit the byte.
TEST(quantise, rounds_to_nearest_and_clips) {
    canvas c = make_canvas(1, 7, 0.0);
    c.level = {-3.0, 0.49, 0.5, 127.5, 254.49, 254.5, 300.0};
    EXPECT_EQ(quantise(c), (std::vector<std::uint8_t>{0, 0, 1, 128, 254, 255, 255}));
}

}  // namespace
