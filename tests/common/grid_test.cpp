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
    cell = 2147483647 - 100;
    add_vote(cell, 510);
    EXPECT_EQ(cell, 2147483647);
}

TEST(allocate_grid, gives_zeroed_cells_and_refuses_bad_sizes) {
    EXPECT_EQ(allocate_grid("g", 3, 4).size(), 12u);
    EXPECT_EQ(allocate_grid("g", 2, 3, 4), std::vector<std::int32_t>(24, 0));
    EXPECT_EXIT(allocate_grid("vote grid", 0, 100), testing::ExitedWithCode(255),
                "^canny: error in vote grid of 0 x 100 cells: every size must be at least 1\n$");
    EXPECT_EXIT(allocate_grid("vote grid", 100, -5), testing::ExitedWithCode(255),
                "^canny: error in vote grid of 100 x -5 cells: every size must be at least 1\n$");
    EXPECT_EXIT(
        allocate_grid("vote grid", 10000, 10000, 10000), testing::ExitedWithCode(255),
        "^canny: error in vote grid of 10000 x 10000 x 10000 cells: more than 2147483647 cells\n$");
}

}  // namespace
