#include "marks/draw_x.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> blank(int rows, int cols) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(rows * cols), 0);
}

TEST(draw_x, draws_two_diagonals_of_seven_pixels) {
    auto image = blank(9, 9);
    draw_x(4, 4, image, 9, 128);
    int set = 0;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) {
            const bool on_x = (r >= 1 && r <= 7) && (c - 4 == r - 4 || c - 4 == 4 - r);
            EXPECT_EQ(image[static_cast<std::size_t>(r * 9 + c)], on_x ? 128 : 0) << r << "," << c;
            set += image[static_cast<std::size_t>(r * 9 + c)] != 0;
        }
    EXPECT_EQ(set, 13);
}

TEST(draw_x, continues_on_the_neighbouring_row_past_a_side) {
    auto image = blank(9, 9);
    draw_x(0, 4, image, 9, 7);
    // Pixel (row 4 + i, column -i) for i = 1 lies at flat offset 5 * 9 - 1: the end of row 4.
    EXPECT_EQ(image[4 * 9 + 8], 7);
    EXPECT_EQ(image[4 * 9 + 0], 7);
}

TEST(draw_x, writes_nothing_outside_the_raster) {
    // Centred on the first and last rows: the pixels above and below the
    // raster are dropped, the rest drawn.
    auto image = blank(4, 8);
    draw_x(3, 0, image, 8, 9);
    draw_x(3, 3, image, 8, 9);
    EXPECT_EQ(image[0 * 8 + 3], 9);
    EXPECT_EQ(image[3 * 8 + 3], 9);
    EXPECT_EQ(image[1 * 8 + 4], 9);
    draw_x(-100, -100, image, 8, 1);
    draw_x(2000000000, 2000000000, image, 2000000000, 1);
}

TEST(mark_coordinate, takes_the_index_as_a_fraction_of_the_image) {
    EXPECT_EQ(mark_coordinate(25, 100, 256), 64);
    EXPECT_EQ(mark_coordinate(50, 100, 256), 129);
    EXPECT_EQ(mark_coordinate(99, 100, 256), 256);
    EXPECT_EQ(mark_coordinate(0, 1, 256), std::nullopt);
    EXPECT_EQ(mark_coordinate(3, 1, 256), std::nullopt);
}

}  // namespace
