/*
 * Checks how a grid of counts becomes an 8-bit image: each count times 255 over the given maximum,
 * with the fraction dropped.
 */
#include "marks/score_image.h"

#include <gtest/gtest.h>

#include <vector>

// The output starts at 99, so a byte the call failed to write would show.
TEST(fill_score_image, scales_to_255_at_the_largest_count_and_truncates) {
    const std::vector<std::int32_t> grid = {0, 1, 2, 3, 4, 6};
    std::vector<std::uint8_t> score(grid.size(), 99);
    fill_score_image(grid, 6, score);
    // 255 * c / 6: 0, 42.5, 85, 127.5, 170, 255.
    EXPECT_EQ(score, (std::vector<std::uint8_t>{0, 42, 85, 127, 170, 255}));
}

// The maximum is 0 here, so the scaling can't simply divide by it; the old 99s must still be
// replaced with zeros.
TEST(fill_score_image, empty_grid_gives_all_zero_bytes) {
    const std::vector<std::int32_t> grid(12, 0);
    std::vector<std::uint8_t> score(grid.size(), 99);
    fill_score_image(grid, 0, score);
    EXPECT_EQ(score, std::vector<std::uint8_t>(12, 0));
}

TEST(fill_score_image, counts_beyond_8421504_scale_exactly) {
    // 8421505 * 255 passes 2^31; so does every product below.
    const std::vector<std::int32_t> grid = {8421505, 2000000000, 1000000000, 2147483647};
    std::vector<std::uint8_t> score(grid.size());
    fill_score_image(grid, 2147483647, score);
    // 8421505 * 255 = 2^31 + 128, so 1.00000006; 2e9 * 255 / (2^31 - 1) = 237.48...;
    // 1e9 * 255 / (2^31 - 1) = 118.74...
    EXPECT_EQ(score, (std::vector<std::uint8_t>{1, 237, 118, 255}));
}
