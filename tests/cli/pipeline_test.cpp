// The suite end to end: a grey image of ellipses through canny's strength and
// orientation images into the Hough programs.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "scenes/synthetic.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

struct center {
    double x, y;  // frame units
};

std::vector<center> read_centers(const std::string& text) {
    std::istringstream in(text);
    int count = 0;
    in >> count;
    std::vector<center> c;
    center p;
    while (in >> p.x >> p.y)
        c.push_back(p);
    EXPECT_EQ(count, static_cast<int>(c.size()));
    return c;
}

TEST(pipeline, finds_the_centers_areas_and_tilts_of_a_grey_image) {
    const int rows = 160, cols = 192;
    const ellipse_shape shapes[] = {{55.0, 50.0, 24.0, 15.0, 0.5},
                                    {140.0, 105.0, 18.0, 12.0, -0.9}};
    const int levels[] = {190, 40};
    scratch_dir dir;
    const std::string image =
        pgm_bytes(rows, cols, ellipse_image(rows, cols, shapes, levels, 110, 6));
    write_file(dir.file("image.pgm"), image);

    const program_result edges =
        run_program(CANNY_PATH, {"-s", "strength.pgm", "-o", "orient.pgm"}, dir.path(), image);
    ASSERT_EQ(edges.status, 0) << edges.err;
    const program_result centers =
        run_program(HOUGH_CENTER_PATH,
                    {"-Bw", "56", "-Bh", "56", "-d", "2", "image.pgm", "orient.pgm", "strength.pgm",
                     "marked.pgm", "centers.txt"},
                    dir.path());
    ASSERT_EQ(centers.status, 0) << centers.err;

    const std::vector<center> found = read_centers(read_file(dir.file("centers.txt")));
    ASSERT_EQ(found.size(), 2u);
    for (const ellipse_shape& e : shapes) {
        SCOPED_TRACE(testing::Message() << "ellipse at " << e.cx << "," << e.cy);
        bool near = false;
        for (const center& c : found)  // within two cells of the 100 x 100 grid
            near |= std::fabs(c.x * cols - e.cx) <= 2.0 * cols / 99 &&
                    std::fabs(c.y * rows - e.cy) <= 2.0 * rows / 99;
        EXPECT_TRUE(near);
    }

    // Around those centres, the strongest area and orientation cells are the
    // two ellipses' own, measured in frame units (the image is the unit
    // square, so a tilt in pixels is another tilt in the frame).
    const program_result shape =
        run_program(HOUGH_AREA_ORIENT_PATH,
                    {"-Bw", "56", "-Bh", "56", "-a1", "0.1", "-c", "0.02", "orient.pgm",
                     "strength.pgm", "centers.txt", "core.pgm"},
                    dir.path());
    ASSERT_EQ(shape.status, 0) << shape.err;
    std::istringstream listing(shape.out.substr(shape.out.find("top ten\n") + 8));
    std::vector<std::pair<double, double>> cells;  // (area, orientation) of the first three lines
    std::string line;
    while (cells.size() < 3 && std::getline(listing, line)) {
        double area = 0, orient = 0;
        int ia = 0, io = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf(%d)  %lf(%d)", &area, &ia, &orient, &io), 4)
            << line;
        cells.emplace_back(area, orient);
    }
    for (const ellipse_shape& e : shapes) {
        // The frame's quadratic form S M S, M = R diag(1/a^2, 1/b^2) R^T, S = diag(cols, rows).
        const double c = std::cos(e.tilt), s = std::sin(e.tilt);
        const double ia2 = 1 / (e.a * e.a), ib2 = 1 / (e.b * e.b);
        const double m11 = (c * c * ia2 + s * s * ib2) * cols * cols;
        const double m22 = (s * s * ia2 + c * c * ib2) * rows * rows;
        const double m12 = c * s * (ia2 - ib2) * cols * rows;
        const double smaller =
            (m11 + m22) / 2 - std::sqrt((m11 - m22) * (m11 - m22) / 4 + m12 * m12);
        const double tilt = std::atan((smaller - m11) / m12);  // major axis: the smaller eigenvalue
        const double area = std::numbers::pi * e.a * e.b / (rows * cols);
        SCOPED_TRACE(testing::Message() << "area " << area << " tilt " << tilt);
        bool near = false;
        for (const auto& [a, o] : cells)  // within two cells of each axis
            near |= std::fabs(a - area) <= 2 * 0.1 / 99 &&
                    std::fabs(o - tilt) <= 2 * std::numbers::pi / 99;
        EXPECT_TRUE(near);
    }
}

}  // namespace
