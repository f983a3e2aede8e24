#include "finder/pyramid.h"

namespace finder {

std::vector<ellipse_pairs::image> build_pyramid(ellipse_pairs::image_view image,
                                                std::int32_t min_side, std::int32_t max_levels) {
    std::vector<ellipse_pairs::image> levels;
    ellipse_pairs::image base;
    base.rows = image.rows;
    base.cols = image.cols;
    base.pixels.assign(image.pixels, image.pixels + static_cast<std::size_t>(image.rows) *
                                                        static_cast<std::size_t>(image.cols));
    levels.push_back(std::move(base));
    while (static_cast<std::int32_t>(levels.size()) < max_levels) {
        const ellipse_pairs::image& below = levels.back();
        const std::int32_t rows = below.rows / 2, cols = below.cols / 2;
        if (rows < min_side || cols < min_side)
            break;
        ellipse_pairs::image next;
        next.rows = rows;
        next.cols = cols;
        next.pixels.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
        const std::size_t bc = static_cast<std::size_t>(below.cols);
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::uint8_t* a = below.pixels.data() + static_cast<std::size_t>(2 * r) * bc;
            const std::uint8_t* b = a + bc;
            std::uint8_t* out =
                next.pixels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
            for (std::int32_t c = 0; c < cols; ++c) {
                const std::size_t x = static_cast<std::size_t>(2 * c);
                out[c] = static_cast<std::uint8_t>((a[x] + a[x + 1] + b[x] + b[x + 1] + 2) / 4);
            }
        }
        levels.push_back(std::move(next));
    }
    return levels;
}

}  // namespace finder
