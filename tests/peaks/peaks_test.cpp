/*
 * Checks the steps from a grid of counts to a sorted list of peaks: splitting flat indices,
 * finding the highest cell, marking local maxima, gathering the marked cells and turning indices
 * back into axis values. Grids are flat arrays with the last index running fastest. Marks are a
 * second array of the same size, cleared before the search and then read alongside the counts when
 * peaks are gathered.
 */
#include "peaks/peaks.h"

#include <gtest/gtest.h>

#include "tests/support/capture.h"

namespace {

// Only the sizes after the first dimension are needed. In the 3-D case the flat index is 71: 71 %
// 5 = 1, 71 / 5 = 14, then 14 % 4 = 2 and 14 / 4 = 3.
TEST(convert_indx, splits_flat_indices) {
    std::int32_t a = -1, b = -1, c = -1;
    convert_indx(0, a, b, 7);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    convert_indx(5 * 7 - 1, a, b, 7);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 6);
    convert_indx((3 * 4 + 2) * 5 + 1, a, b, 4, c, 5);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 1);
}

// The 9 occurs at flat indices 2 and 4; the first wins, giving row 0, column 2.
TEST(find_max_cell, takes_the_lowest_flat_index_among_equals) {
    captured_report rep;
    const std::vector<std::int32_t> grid = {0, 3, 9, 1, 9, 2};
    const max_cell m = find_max_cell(grid, 2, 3, rep.err_stream());
    EXPECT_TRUE(m.found);
    EXPECT_EQ(m.count, 9);
    EXPECT_EQ(m.idx1, 0);
    EXPECT_EQ(m.idx2, 2);
    EXPECT_EQ(rep.err(), "Max counts in score: 9\n");

    // A grid of zeros has no highest cell: found stays false, so the indices mean nothing, yet the
    // count line is still printed.
    captured_report empty;
    const max_cell none = find_max_cell(std::vector<std::int32_t>(6, 0), 2, 3, empty.err_stream());
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.count, 0);
    EXPECT_EQ(empty.err(), "Max counts in score: 0\n");
}

// Marks of a 2-D grid given as rows of counts.
std::vector<std::int32_t> maxima(const std::vector<std::vector<std::int32_t>>& rows,
                                 std::string* err = nullptr) {
    std::vector<std::int32_t> grid;
    for (const auto& r : rows)
        grid.insert(grid.end(), r.begin(), r.end());
    std::vector<std::int32_t> marks(grid.size(), 0);
    captured_report rep;
    // The width comes from the first row, so there must be at least one row and all must be
    // equally long. The marks are zeroed above, since the tests compare the whole array.
    find_local_maxima(grid, static_cast<std::int32_t>(rows.size()),
                      static_cast<std::int32_t>(rows[0].size()), marks, rep.err_stream());
    if (err)
        *err = rep.err();
    return marks;
}

// A cell counts as a maximum when no neighbour is larger and at most one of its eight neighbours
// equals it.
TEST(find_local_maxima, allows_one_tie_and_never_the_border) {
    std::string err;
    // One tie (with the east neighbour): both cells are maxima.
    EXPECT_EQ(maxima({{0, 0, 0, 0}, {0, 5, 5, 0}, {0, 0, 0, 0}}, &err),
              (std::vector<std::int32_t>{0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(err, "The number of local maxima: 2\n");
    // A plateau of three: the middle ties twice and is no maximum; the ends can be.
    EXPECT_EQ(maxima({{0, 0, 0, 0, 0}, {0, 5, 5, 5, 0}, {0, 0, 0, 0, 0}}),
              (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}));
    // The highest cell on the border is never reported.
    EXPECT_EQ(maxima({{9, 0, 0}, {0, 1, 0}, {0, 0, 0}}), (std::vector<std::int32_t>(9, 0)));
    // An empty grid ties everywhere and has no maxima.
    EXPECT_EQ(maxima({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, &err), (std::vector<std::int32_t>(9, 0)));
    EXPECT_EQ(err, "The number of local maxima: 0\n");
    // Sizes 1 and 2 have no interior.
    EXPECT_EQ(maxima({{1, 5}, {0, 2}}), (std::vector<std::int32_t>(4, 0)));
}

// Index 13 is cell (1, 1, 1), whose 26 neighbours are all the other cells. Index 26 is the corner
// (2, 2, 2) and index 0 the corner (0, 0, 0), so ties across a diagonal count too.
TEST(find_local_maxima, uses_26_neighbours_in_three_dimensions) {
    std::vector<std::int32_t> grid(27, 1);
    grid[13] = 4;  // the only interior cell of 3 x 3 x 3
    std::vector<std::int32_t> marks(27, 0);
    captured_report rep;
    EXPECT_EQ(find_local_maxima(grid, 3, 3, 3, marks, rep.err_stream()), 1);
    grid[26] = 4;  // one tie, at a corner: still a maximum
    // Marks are cleared before each further search so that none carries over.
    marks.assign(27, 0);
    EXPECT_EQ(find_local_maxima(grid, 3, 3, 3, marks, rep.err_stream()), 1);
    grid[0] = 4;  // two ties
    marks.assign(27, 0);
    EXPECT_EQ(find_local_maxima(grid, 3, 3, 3, marks, rep.err_stream()), 0);
}

TEST(gather_peaks, orders_by_falling_count_and_keeps_flat_order_on_ties) {
    // 4 x 5 grid; interior cells (1..2, 1..3) all marked.
    std::vector<std::int32_t> grid(20, 0), marks(20, 0);
    const std::int32_t counts[2][3] = {{7, 9, 7}, {3, 9, 7}};
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) {
            grid[static_cast<std::size_t>(i * 5 + j)] = counts[i - 1][j - 1];
            marks[static_cast<std::size_t>(i * 5 + j)] = 1;
        }
    const auto records = gather_peaks(grid, marks, 4, 5);
    ASSERT_EQ(records.size(), 6u);
    // The two 9s come first, then the three 7s, each group in the order of its flat indices; a
    // sort that reordered equal counts would fail here.
    const std::int32_t want[6][3] = {{1, 2, 9}, {2, 2, 9}, {1, 1, 7},
                                     {1, 3, 7}, {2, 3, 7}, {2, 1, 3}};
    for (std::size_t r = 0; r < 6; ++r) {
        EXPECT_EQ(records[r].idx1, want[r][0]);
        EXPECT_EQ(records[r].idx2, want[r][1]);
        EXPECT_EQ(records[r].count, want[r][2]);
    }
}

// The sign is the reverse of a plain numeric comparison: 1 sends the first argument behind the
// second, so an ascending sort yields falling counts.
TEST(cellcmpr, puts_the_larger_count_first) {
    const peak_record seven{0, 0, 0, 7}, nine{0, 0, 0, 9};
    EXPECT_EQ(cellcmpr(seven, nine), 1);
    EXPECT_EQ(cellcmpr(nine, seven), -1);
    EXPECT_EQ(cellcmpr(nine, nine), 0);
}

TEST(cell_values, convert_indices_back_with_n_minus_1) {
    // The half step puts index 0 below the start of the axis, at -0.5/99, and the value isn't
    // clamped to the range.
    EXPECT_DOUBLE_EQ(max_cell_value(0, 100, 0.0f, 1.0f), -0.5 / 99);
    EXPECT_DOUBLE_EQ(max_cell_value(40, 100, 0.0f, 1.0f), 39.5 / 99);
    // Dividing by n - 1 makes the last index land exactly on the end of the axis.
    EXPECT_EQ(cell_value(99, 100, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(cell_value(50, 100, 0.0f, 1.0f), 50.0f / 99.0f);
    char line[32];
    std::snprintf(line, sizeof line, "%f", static_cast<double>(cell_value(40, 100, 0.0f, 1.0f)));
    EXPECT_STREQ(line, "0.404040");
}

}  // namespace
