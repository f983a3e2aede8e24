/*
 * Tests the arithmetic that guards a vote grid: turning a quotient into a cell number, adding
 * votes, and checking sizes before memory is taken. The cases sit on both sides of the 32-bit
 * limits, where a plain cast, sum or product would go wrong. allocate_grid turns a refused size
 * into a fatal message, so those cases run in a child process.
 */
#include "common/grid.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(cell_index, truncates_toward_zero_inside_the_32_bit_range) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float q;
        std::int64_t want;
    } cases[] = {
        {0.0f, 0},
        {99.99f, 99},
        {-0.5f, 0},
        {-0.999f, 0},
        {-1.0f, -1},
        {100.0f, 100},
        {2147483520.0f, 2147483520},
        {-2147483648.0f, -2147483648LL},
        {2147483648.0f, no_cell},
        {-2147483904.0f, no_cell},
        {1e20f, no_cell},
        {inf, no_cell},
        {-inf, no_cell},
        {std::numeric_limits<float>::quiet_NaN(), no_cell},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q);
        EXPECT_EQ(cell_index(c.q), c.want);
    }
}

TEST(add_vote, saturates_instead_of_wrapping) {
    std::int32_t cell = 10;
    add_vote(cell, 380);
    EXPECT_EQ(cell, 390);
    // 2147483547 + 510 is 410 past the limit; the cell must stop at the maximum instead of turning
    // negative.
    cell = 2147483647 - 100;
    add_vote(cell, 510);
    EXPECT_EQ(cell, 2147483647);
}

TEST(check_grid_size, accepts_every_grid_up_to_the_32_bit_cell_count) {
    const struct {
        std::int32_t n1, n2, n3;
        grid_size want;
    } cases[] = {
        {1, 1, 1, grid_size::ok},
        {1, 2147483647, 1, grid_size::ok},
        {46340, 46341, 1, grid_size::ok},   // 2147441940 cells
        {1290, 1290, 1290, grid_size::ok},  // 2146689000 cells
        {46341, 46341, 1, grid_size::too_many_cells},
        {2, 1073741824, 1, grid_size::too_many_cells},  // 2^31
        {1291, 1291, 1291, grid_size::too_many_cells},
        // Products that would overflow 64 bits if formed in one go.
        {2147483647, 2147483647, 2147483647, grid_size::too_many_cells},
        {0, 5, 1, grid_size::too_small},
        {5, 5, 0, grid_size::too_small},
        {-2147483647 - 1, 5, 1, grid_size::too_small},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n1 << " x " << c.n2 << " x " << c.n3);
        EXPECT_EQ(check_grid_size(c.n1, c.n2, c.n3), c.want);
    }
}

TEST(allocate_grid, gives_zeroed_cells_and_refuses_bad_sizes) {
    EXPECT_EQ(allocate_grid("g", 3, 4).size(), 12u);
    EXPECT_EQ(allocate_grid("g", 2, 3, 4), std::vector<std::int32_t>(24, 0));
    EXPECT_EXIT(allocate_grid("vote grid", 0, 100), testing::ExitedWithCode(255),
                "^canny: error in vote grid of 0 x 100 cells: every size must be at least 1\n$");
    EXPECT_EXIT(allocate_grid("vote grid", 100, -5), testing::ExitedWithCode(255),
                "^canny: error in vote grid of 100 x -5 cells: every size must be at least 1\n$");
    // The size is refused before any allocation: 10^12 cells of four bytes would take 4 TB.
    EXPECT_EXIT(
        allocate_grid("vote grid", 10000, 10000, 10000), testing::ExitedWithCode(255),
        "^canny: error in vote grid of 10000 x 10000 x 10000 cells: more than 2147483647 cells\n$");
}

}  // namespace
