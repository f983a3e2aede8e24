#include "finder/pyramid.h"

#include "common/parallel.h"

namespace finder {

namespace {

// Rows of a level a thread halves at a time.
constexpr std::size_t rows_a_block = 64;

// The level above a level of rows x cols pixels (rows and cols at least
// twice the result's), each pixel the rounded mean of a block of 2 x 2, the
// rows shared among up to `threads` threads.
ellipse_pairs::image halve(const std::uint8_t* pixels, std::int32_t rows, std::int32_t cols,
                           int threads) {
    ellipse_pairs::image next;
    next.rows = rows / 2;
    next.cols = cols / 2;
    next.pixels.resize(static_cast<std::size_t>(next.rows) * static_cast<std::size_t>(next.cols));
    const std::size_t bc = static_cast<std::size_t>(cols);
    // A pixel's mean costs a small fraction of its edge detection: threads
    // only for sixteen times the pixels.
    threads = common::threads_for(threads, static_cast<std::size_t>(rows) * bc,
                                  16 * common::least_pixels_a_thread);
    common::parallel_for(
        threads, static_cast<std::size_t>(next.rows), rows_a_block, [&](std::size_t i) {
            const auto r = static_cast<std::int32_t>(i);
            const std::uint8_t* a = pixels + static_cast<std::size_t>(2 * r) * bc;
            const std::uint8_t* b = a + bc;
            std::uint8_t* out = next.pixels.data() +
                                static_cast<std::size_t>(r) * static_cast<std::size_t>(next.cols);
            for (std::int32_t c = 0; c < next.cols; ++c) {
                const std::size_t x = static_cast<std::size_t>(2 * c);
                out[c] = static_cast<std::uint8_t>((a[x] + a[x + 1] + b[x] + b[x + 1] + 2) / 4);
            }
        });
    return next;
}

}  // namespace

std::vector<ellipse_pairs::image> build_pyramid(ellipse_pairs::image_view image,
                                                std::int32_t min_side, std::int32_t max_levels,
                                                int threads) {
    std::vector<ellipse_pairs::image> levels;
    // Level 0 is the image itself, held by the caller: its size only.
    ellipse_pairs::image base;
    base.rows = image.rows;
    base.cols = image.cols;
    levels.push_back(std::move(base));
    while (static_cast<std::int32_t>(levels.size()) < max_levels) {
        const ellipse_pairs::image& below = levels.back();
        if (below.rows / 2 < min_side || below.cols / 2 < min_side)
            break;
        const std::uint8_t* pixels = levels.size() == 1 ? image.pixels : below.pixels.data();
        levels.push_back(halve(pixels, below.rows, below.cols, threads));
    }
    return levels;
}

}  // namespace finder
