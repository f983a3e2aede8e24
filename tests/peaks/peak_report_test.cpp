/*
 * Checks the text reported about a grid's axes and peaks: the setup lines, the position of the
 * highest cell and the listing of peaks. The printing functions run through a helper that captures
 * their output, so whole strings are compared, down to spacing and newlines. The last test runs
 * the entire phase on a small grid and checks both the returned peaks and the order of the lines
 * on the error stream.
 */
#include "peaks/peak_report.h"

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
    // The capture must live until its text has been read back, so the callback writes to the
    // stream and finishes before out() is called.
    const captured_report capture;
    print(capture.out_stream());
    return capture.out();
}

// The axes of the centre-and-area grid as its program names them.
std::vector<report_axis> center_area_axes(grid_axis y = {}, grid_axis x = {}, grid_axis area = {}) {
    // In each entry the first string heads the setup line and the second labels the max score
    // line; a default axis runs from 0 to 1 in 100 cells.
    return {{"y_center0,y_center1,ny_center,dy_center", "X-COORD", y},
            {"x_center0,x_center1,nx_center,dx_center", "Y_COORD", x},
            {"area0,area1,narea,darea", "AREA_COORD", area}};
}

// The step is (end - start) / (cells - 1): 1/99 = 0.010101 for a default axis, and 1.5/99 =
// 0.0151515 for -0.5 to 1.
TEST(print_setup_lines, shows_each_axis_with_its_step_over_cells_minus_1) {
    EXPECT_EQ(printed([](std::FILE* f) { print_setup_lines(f, center_area_axes()); }),
              "(y_center0,y_center1,ny_center,dy_center) = (0,1,100,0.010101)\n"
              "(x_center0,x_center1,nx_center,dx_center) = (0,1,100,0.010101)\n"
              "(area0,area1,narea,darea) = (0,1,100,0.010101)\n");

    // One area cell: the step divides by zero.
    const auto axes = center_area_axes({-0.5f, 1.0f, 100}, {0.0f, 1.0f, 11}, {0.2f, 0.4f, 1});
    EXPECT_EQ(printed([&](std::FILE* f) { print_setup_lines(f, axes); }),
              "(y_center0,y_center1,ny_center,dy_center) = (-0.5,1,100,0.0151515)\n"
              "(x_center0,x_center1,nx_center,dx_center) = (0,1,11,0.1)\n"
              "(area0,area1,narea,darea) = (0.2,0.4,1,inf)\n");
}

TEST(print_max_score, names_each_axis_half_a_step_below_the_cell) {
    max_cell best;
    best.count = 1234;
    best.found = true;
    best.idx1 = 40;
    best.idx2 = 70;
    best.idx3 = 10;
    // 39.5/99, 69.5/99 and 9.5/99.
    EXPECT_EQ(printed([&](std::FILE* f) { print_max_score(f, center_area_axes(), best); }),
              "max score: X-COORD: 0.39899\n"
              "max score: Y_COORD: 0.70202\n"
              "max score: AREA_COORD: 0.0959596\n");
    // With two axes idx3 goes unused. The second value is -1 + 69.5 * 2/99 = 0.40404, so the half
    // step is scaled by the axis range.
    const std::vector<report_axis> two = {{"", "AREA", {}}, {"", "ORIENT", {-1.0f, 1.0f, 100}}};
    EXPECT_EQ(printed([&](std::FILE* f) { print_max_score(f, two, best); }),
              "max score: AREA: 0.39899\nmax score: ORIENT: 0.40404\n");
}

// Listed values use the index itself, without the half step of the max score lines: 40/99 =
// 0.404040. The index follows in brackets and the count ends the line.
TEST(print_listing, lists_at_most_the_limit_first_axis_first) {
    const peak_record r{40, 70, 10, 1234};
    EXPECT_EQ(printed([&](std::FILE* f) {
                  print_listing(f, "top twenty", center_area_axes(), {&r, 1}, 20);
              }),
              "top twenty\n0.404040(40)  0.707071(70)  0.101010(10)  1234\n");

    // The ends of an axis map to its limits: 99 gives 1 and 0 gives 0. On the area axis, 0.2 + 10
    // * 0.2/99 = 0.220202.
    const peak_record corner{99, 0, 10, 5};
    const auto axes = center_area_axes({}, {}, {0.2f, 0.4f, 100});
    EXPECT_EQ(printed([&](std::FILE* f) {
                  print_listing(f, "top twenty", axes, {&corner, 1}, 20);
              }),
              "top twenty\n1.000000(99)  0.000000(0)  0.220202(10)  5\n");

    // The number of axes sets the number of columns, so the record's idx3 of 10 must not appear.
    const auto three = center_area_axes();
    const std::vector<report_axis> two(three.begin(), three.begin() + 2);
    EXPECT_EQ(printed([&](std::FILE* f) {
                  print_listing(f, "top ten", two, {&r, 1}, 10);
              }),
              "top ten\n0.404040(40)  0.707071(70)  1234\n");

    // Without records the title line is still printed.
    EXPECT_EQ(
        printed([](std::FILE* f) { print_listing(f, "top twenty", center_area_axes(), {}, 20); }),
        "top twenty\n");

    std::vector<peak_record> many;
    for (int i = 0; i < 25; ++i)
        many.push_back({i, i, i, 100 - i});
    const std::string text = printed(
        [&](std::FILE* f) { print_listing(f, "top twenty", center_area_axes(), many, 20); });
    // The title and 20 records make 21 lines. The last one listed is i = 19 with count 100 - 19 =
    // 81.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
    EXPECT_NE(text.find("(19)  81\n"), std::string::npos);
    EXPECT_EQ(text.find("(20)"), std::string::npos);
}

TEST(report_peaks, runs_the_phase_with_its_lines_in_order) {
    // A 5 x 5 grid with maxima at (1, 1) (count 7) and (3, 2) (count 9).
    std::vector<std::int32_t> grid(25, 0);
    // Both maxima lie off the border, because border cells are never reported. The 7 comes first
    // in flat order, so finding the 9 first in the records shows that they were sorted.
    grid[1 * 5 + 1] = 7;
    grid[3 * 5 + 2] = 9;
    const std::vector<report_axis> axes = {{"", "A", {0.0f, 1.0f, 5}}, {"", "B", {0.0f, 1.0f, 5}}};
    const captured_report rep;
    const grid_peaks p = report_peaks(grid, axes, rep.err_stream());
    EXPECT_EQ(p.best.count, 9);
    EXPECT_EQ(p.best.idx1, 3);
    EXPECT_EQ(p.best.idx2, 2);
    ASSERT_EQ(p.records.size(), 2u);
    EXPECT_EQ(p.records[0].count, 9);
    EXPECT_EQ(p.records[1].count, 7);
    // The positions are half a step low, with 5 - 1 = 4 steps per axis: 2.5/4 = 0.625 and 1.5/4 =
    // 0.375.
    EXPECT_EQ(rep.err(),
              "Max counts in score: 9\nmax score: A: 0.625\nmax score: B: 0.375\n"
              "The number of local maxima: 2\n");
}

}  // namespace
