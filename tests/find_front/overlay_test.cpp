// The overlay: lines and labels that grow with the image, the image's own
// colours kept wherever nothing is drawn, labels inside the image and clear
// of one another.

#include "find_front/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using ellipse_pairs::found_ellipse;

found_ellipse ellipse(double cx, double cy, double a, double b, double angle_deg) {
    found_ellipse f;
    f.cx = cx;
    f.cy = cy;
    f.a = a;
    f.b = b;
    f.angle_deg = angle_deg;
    return f;
}

// Distance from (x, y) to the ellipse's outline, from 720 points on it.
double distance_to_outline(const found_ellipse& f, double x, double y) {
    const double t = f.angle_deg * std::numbers::pi / 180.0;
    double best = 1e9;
    for (int i = 0; i < 720; ++i) {
        const double s = i * std::numbers::pi / 360.0;
        const double px = f.cx + f.a * std::cos(s) * std::cos(t) - f.b * std::sin(s) * std::sin(t);
        const double py = f.cy + f.a * std::cos(s) * std::sin(t) + f.b * std::sin(s) * std::cos(t);
        best = std::min(best, std::hypot(px - x, py - y));
    }
    return best;
}

rgb_image flat(int rows, int cols, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    rgb_image img;
    img.rows = rows;
    img.cols = cols;
    for (int i = 0; i < rows * cols; ++i)
        img.pixels.insert(img.pixels.end(), {r, g, b});
    return img;
}

// Bounds on that distance, cheaply: with rho the point's radius in the
// ellipse's own scaled frame, the distance lies between |rho - 1| b and
// |rho - 1| a.
struct distance_bounds {
    double low, high;
};
distance_bounds bounds_to_outline(const found_ellipse& f, double x, double y) {
    const double t = f.angle_deg * std::numbers::pi / 180.0;
    const double u = (x - f.cx) * std::cos(t) + (y - f.cy) * std::sin(t);
    const double v = -(x - f.cx) * std::sin(t) + (y - f.cy) * std::cos(t);
    const double off = std::abs(std::hypot(u / f.a, v / f.b) - 1.0);
    return {off * f.b, off * f.a};
}

bool inside(const finder::label_box& box, int x, int y) {
    return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

bool overlap(const finder::label_box& p, const finder::label_box& q) {
    return p.x < q.x + q.width && q.x < p.x + p.width && p.y < q.y + q.height &&
           q.y < p.y + p.height;
}

TEST(overlay_style, grows_with_the_diagonal_from_a_floor) {
    struct size_case {
        int rows, cols;
        int line, font;
    };
    // Diagonals 1.4, 362, 1000, 2500 and 5000 pixels.
    const size_case cases[] = {{1, 1, 2, 1},        {256, 256, 2, 1},  {600, 800, 2, 2},
                               {1500, 2000, 5, 4},  {3000, 4000, 10, 8}};
    for (const size_case& c : cases) {
        const finder::overlay_style s = finder::style_for(c.rows, c.cols);
        EXPECT_EQ(s.line_width, c.line) << c.rows << " x " << c.cols;
        EXPECT_EQ(s.font_scale, c.font) << c.rows << " x " << c.cols;
    }
}

TEST(draw_overlay, draws_lines_of_the_styles_width_and_keeps_the_image_elsewhere) {
    // 1500 x 2000: lines of 5 pixels, labels at 4 pixels a dot.
    const int rows = 1500, cols = 2000;
    const found_ellipse shapes[] = {ellipse(700.0, 600.0, 400.0, 250.0, 30.0),
                                    ellipse(1500.0, 900.0, 200.0, 120.0, -60.0)};
    const rgb_image out = finder::draw_overlay(flat(rows, cols, 30, 90, 160), shapes);
    const std::vector<finder::label_box> labels = finder::place_labels(rows, cols, shapes);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].height, 9 * 4);
    const std::uint8_t line_colours[2][3] = {{255, 40, 40}, {40, 220, 40}};
    int kept = 0, drawn = 0;
    for (int y = 0; y < rows; y += 2)
        for (int x = 0; x < cols; x += 2) {
            if (inside(labels[0], x, y) || inside(labels[1], x, y))
                continue;
            const std::uint8_t* p = &out.pixels[(static_cast<std::size_t>(y) * cols + x) * 3];
            const distance_bounds d0 = bounds_to_outline(shapes[0], x, y);
            const distance_bounds d1 = bounds_to_outline(shapes[1], x, y);
            if (d0.low > 3.5 && d1.low > 3.5) {
                // Beyond half the width and a pixel: the image as it was.
                ASSERT_TRUE(p[0] == 30 && p[1] == 90 && p[2] == 160) << x << ", " << y;
                ++kept;
            }
            for (int k = 0; k < 2; ++k)
                if ((k == 0 ? d0 : d1).high < 1.5) {
                    // Well within the line: its ellipse's colour (the
                    // ellipses are far apart).
                    ASSERT_TRUE(p[0] == line_colours[k][0] && p[1] == line_colours[k][1] &&
                                p[2] == line_colours[k][2])
                        << x << ", " << y;
                    ++drawn;
                }
        }
    EXPECT_GT(kept, 300000);
    EXPECT_GT(drawn, 400);
}

TEST(place_labels, keeps_labels_inside_the_image_and_clear_of_one_another) {
    // A row of touching circles along the top edge, and more below them:
    // the labels above would leave the image or cover each other.
    const int rows = 240, cols = 320;
    std::vector<found_ellipse> crowd;
    for (int k = 0; k < 9; ++k)
        crowd.push_back(ellipse(18.0 + 36.0 * k, 17.0, 17.0, 16.0, 0.0));
    for (int k = 0; k < 8; ++k)
        crowd.push_back(ellipse(36.0 + 36.0 * k, 60.0, 17.0, 16.0, 0.0));
    const std::vector<finder::label_box> boxes = finder::place_labels(rows, cols, crowd);
    ASSERT_EQ(boxes.size(), crowd.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        SCOPED_TRACE("label " + std::to_string(i + 1));
        EXPECT_GE(boxes[i].x, 0);
        EXPECT_GE(boxes[i].y, 0);
        EXPECT_LE(boxes[i].x + boxes[i].width, cols);
        EXPECT_LE(boxes[i].y + boxes[i].height, rows);
        // Beside its own ellipse: within a label's size of its outline.
        const double cx = boxes[i].x + boxes[i].width / 2.0, cy = boxes[i].y + boxes[i].height / 2.0;
        EXPECT_LT(distance_to_outline(crowd[i], cx, cy), 25.0);
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(overlap(boxes[i], boxes[j])) << "and label " << j + 1;
    }
    // Two-digit labels are wider than one-digit ones.
    EXPECT_GT(boxes[9].width, boxes[8].width);
}

TEST(draw_overlay, leaves_an_empty_image_empty) {
    const rgb_image out = finder::draw_overlay(flat(0, 5, 0, 0, 0), {});
    EXPECT_EQ(out.rows, 0);
    EXPECT_TRUE(out.pixels.empty());
}

}  // namespace
