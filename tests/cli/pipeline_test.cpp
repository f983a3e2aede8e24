// The suite end to end: a grey image of ellipses through canny's strength and
// orientation images into the Hough programs.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/synthetic.h"

namespace {

struct centre {
    double x, y;  // frame units
};

std::vector<centre> read_centres(const std::string& text) {
    std::istringstream in(text);
    int count = 0;
    in >> count;
    std::vector<centre> c;
    centre p;
    while (in >> p.x >> p.y)
        c.push_back(p);
    EXPECT_EQ(count, static_cast<int>(c.size()));
    return c;
}

TEST(pipeline, canny_then_hough_center_finds_the_centres_of_a_grey_image) {
    const int rows = 160, cols = 192;
    const ellipse_shape shapes[] = {{55.0, 50.0, 24.0, 15.0, 0.5}, {140.0, 105.0, 18.0, 12.0, -0.9}};
    const int levels[] = {190, 40};
    scratch_dir dir;
    const std::string image = pgm_bytes(rows, cols, ellipse_image(rows, cols, shapes, levels, 110, 6));
    write_file(dir.file("image.pgm"), image);

    const program_result edges = run_program(CANNY_PATH, {"-s", "strength.pgm", "-o", "orient.pgm"}, dir.path(), image);
    ASSERT_EQ(edges.status, 0) << edges.err;
    const program_result centres =
        run_program(HOUGH_CENTER_PATH,
                    {"-Bw", "56", "-Bh", "56", "-d", "2", "image.pgm", "orient.pgm", "strength.pgm", "marked.pgm",
                     "centers.txt"},
                    dir.path());
    ASSERT_EQ(centres.status, 0) << centres.err;

    const std::vector<centre> found = read_centres(read_file(dir.file("centers.txt")));
    ASSERT_EQ(found.size(), 2u);
    for (const ellipse_shape& e : shapes) {
        SCOPED_TRACE(testing::Message() << "ellipse at " << e.cx << "," << e.cy);
        bool near = false;
        for (const centre& c : found)  // within two cells of the 100 x 100 grid
            near |= std::fabs(c.x * cols - e.cx) <= 2.0 * cols / 99 && std::fabs(c.y * rows - e.cy) <= 2.0 * rows / 99;
        EXPECT_TRUE(near);
    }
}

}  // namespace
