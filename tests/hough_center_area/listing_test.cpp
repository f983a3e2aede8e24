/*
 * Pins the text that the three print functions send to a stream. A grid gives each axis a range
 * and a cell count, and cells and records hold indexes into it, so an expected coordinate is the
 * index times the step, added to the start of the range. Most results are compared as whole
 * strings, which fixes spacing, precision and line order too.
 */
#include "hough_center_area/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/capture.h"

namespace {

// What print writes to a file.
template <class Print>
std::string printed(Print print) {
    // Only the out stream is returned, so text sent to any other stream would not show in these
    // comparisons.
    const captured_report capture;
    print(capture.streams().out);
    return capture.out();
}

TEST(center_area_grid_lines, shows_each_axis_with_its_step_over_n_minus_1) {
    // A default grid runs from 0 to 1 in 100 cells on each axis, so the step is 1/99 = 0.010101.
    EXPECT_EQ(printed([](std::FILE* f) { print_grid_lines({}, f); }),
              "(y_center0,y_center1,ny_center,dy_center) = (0,1,100,0.010101)\n"
              "(x_center0,x_center1,nx_center,dx_center) = (0,1,100,0.010101)\n"
              "(area0,area1,narea,darea) = (0,1,100,0.010101)\n");

    // Each axis now has its own step: 1.5/99 = 0.0151515 for y and 1/10 = 0.1 for x.
    center_area_grid g;
    g.y_center0 = -0.5f;
    g.nx = 11;
    g.area0 = 0.2f;
    g.area1 = 0.4f;
    g.na = 1;  // one cell: the step divides by zero
    EXPECT_EQ(printed([&](std::FILE* f) { print_grid_lines(g, f); }),
              "(y_center0,y_center1,ny_center,dy_center) = (-0.5,1,100,0.0151515)\n"
              "(x_center0,x_center1,nx_center,dx_center) = (0,1,11,0.1)\n"
              "(area0,area1,narea,darea) = (0.2,0.4,1,inf)\n");
}

TEST(center_area_max_score, names_y_x_and_area_half_a_step_below_the_cell) {
    max_cell best;
    best.count = 1234;
    best.found = true;
    // The three indexes differ so that a swapped axis would show: 40 must appear under X-COORD and
    // 70 under Y_COORD.
    best.idx1 = 40;
    best.idx2 = 70;
    best.idx3 = 10;
    // 39.5/99, 69.5/99 and 9.5/99.
    EXPECT_EQ(printed([&](std::FILE* f) { print_max_score({}, best, f); }),
              "max score: X-COORD: 0.39899\n"
              "max score: Y_COORD: 0.70202\n"
              "max score: AREA_COORD: 0.0959596\n");
}

TEST(center_area_listing, lists_at_most_twenty_records_y_first) {
    EXPECT_EQ(printed([](std::FILE* f) {
                  // No half step is taken off here, unlike in the max score lines: index 40 gives
                  // 40/99 = 0.404040.
                  const peak_record r{40, 70, 10, 1234};
                  print_listing({}, {&r, 1}, f);
              }),
              "top twenty\n0.404040(40)  0.707071(70)  0.101010(10)  1234\n");

    center_area_grid g;
    // The start of the range counts as well as the step: 0.2 + 10 * 0.2/99 = 0.220202.
    g.area0 = 0.2f;
    g.area1 = 0.4f;
    EXPECT_EQ(printed([&](std::FILE* f) {
                  const peak_record r{99, 0, 10, 5};
                  print_listing(g, {&r, 1}, f);
              }),
              "top twenty\n1.000000(99)  0.000000(0)  0.220202(10)  5\n");

    // With no records the heading is still printed.
    EXPECT_EQ(printed([](std::FILE* f) { print_listing({}, {}, f); }), "top twenty\n");

    // Twenty-five records with scores falling from 100. The last one listed is index 19 with score
    // 81, and the heading makes 21 line ends.
    std::vector<peak_record> many;
    for (int i = 0; i < 25; ++i)
        many.push_back({i, i, i, 100 - i});
    const std::string text = printed([&](std::FILE* f) { print_listing({}, many, f); });
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
    EXPECT_NE(text.find("(19)  81\n"), std::string::npos);
    EXPECT_EQ(text.find("(20)"), std::string::npos);
}

}  // namespace
