/*
 * Scales vote counts to grey bytes; a largest count of zero or less clears the image, so the
 * division never meets zero.
 */
#include "marks/score_image.h"

#include <algorithm>

void fill_score_image(std::span<const std::int32_t> grid, std::int32_t largest,
                      std::span<std::uint8_t> score) {
    if (largest <= 0) {
        std::fill(score.begin(), score.end(), std::uint8_t{0});
        return;
    }
    // With largest 200, a count of 50 gives 12750 / 200 = 63.
    for (std::size_t i = 0; i < grid.size() && i < score.size(); ++i)
        score[i] = static_cast<std::uint8_t>(static_cast<std::int64_t>(grid[i]) * 255 / largest);
}
