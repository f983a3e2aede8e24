// Hysteresis in strips of rows: the candidates connected to a start, the
// same as one flood over the whole image, on paths that wind across the
// rows where strips meet, up and down again, for any number of threads.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "finder/subpixel_edges.h"

namespace {

// One flood over the whole image, the plain way.
std::vector<std::uint8_t> reference(const std::vector<std::uint8_t>& flag, int rows, int cols) {
    std::vector<std::uint8_t> out(flag.size(), 0);
    std::vector<int> stack;
    for (int p = 0; p < rows * cols; ++p) {
        if (flag[p] != 2 || out[p] != 0)
            continue;
        out[p] = 255;
        stack.push_back(p);
        while (!stack.empty()) {
            const int q = stack.back();
            stack.pop_back();
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int n = q + dy * cols + dx;
                    if (flag[n] != 0 && out[n] == 0) {
                        out[n] = 255;
                        stack.push_back(n);
                    }
                }
        }
    }
    return out;
}

TEST(track_starts, floods_what_one_flood_of_the_whole_image_would) {
    const int rows = 200, cols = 90;
    std::mt19937 random(3);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::uint8_t> flag(static_cast<std::size_t>(rows * cols), 0);
        // Random walks of candidates, each with a start at one end only,
        // winding up and down through the image; and scattered specks.
        for (int walk = 0; walk < 6; ++walk) {
            int y = 2 + static_cast<int>(random() % (rows - 4)),
                x = 2 + static_cast<int>(random() % (cols - 4));
            flag[static_cast<std::size_t>(y * cols + x)] = walk % 3 == 0 ? 1 : 2;
            for (int step = 0; step < 400; ++step) {
                y = std::clamp(y + static_cast<int>(random() % 3) - 1, 2, rows - 3);
                x = std::clamp(x + static_cast<int>(random() % 3) - 1, 2, cols - 3);
                std::uint8_t& f = flag[static_cast<std::size_t>(y * cols + x)];
                f = f == 0 ? 1 : f;
            }
        }
        for (int i = 0; i < 300; ++i)
            flag[static_cast<std::size_t>((2 + random() % (rows - 4)) * cols + 2 +
                                          random() % (cols - 4))] = random() % 4 == 0 ? 2 : 1;
        const std::vector<std::uint8_t> want = reference(flag, rows, cols);
        for (const int threads : {1, 3, 8}) {
            std::vector<std::uint8_t> got = flag;
            finder::track_starts(got.data(), rows, cols, threads);
            EXPECT_EQ(got, want) << "trial " << trial << ", " << threads << " threads";
        }
    }
}

}  // namespace
