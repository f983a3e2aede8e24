/*
 * Turns image views whose rows may have padding between them into rows that lie end to end. Both
 * entry points check the stride first, where 0 stands for rows already packed. A grey view is
 * copied only when it has gaps, so the result may point into the caller's pixels or into the
 * caller's buffer, and whichever it is must outlive it.
 */
#include "common/view_rows.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace ep = ellipse_pairs;

namespace {

void check_stride(std::ptrdiff_t stride, std::ptrdiff_t row_bytes, const char* what) {
    if (stride != 0 && stride < row_bytes)
        throw std::invalid_argument(std::string(what) + ": a row stride of " +
                                    std::to_string(stride) + " bytes is less than a row of " +
                                    std::to_string(row_bytes) + " bytes");
}

}  // namespace

ep::image_view packed_rows(ep::image_view v, std::vector<std::uint8_t>& buffer, const char* what) {
    check_stride(v.stride, v.cols, what);
    // Negative sizes leave here, before the casts below could turn them into huge counts.
    if (v.stride == 0 || v.stride == v.cols || v.rows <= 0 || v.cols <= 0 || v.pixels == nullptr)
        return {v.pixels, v.rows, v.cols, 0};
    const auto cols = static_cast<std::size_t>(v.cols);
    buffer.resize(static_cast<std::size_t>(v.rows) * cols);
    for (std::int32_t r = 0; r < v.rows; ++r)
        std::memcpy(buffer.data() + static_cast<std::size_t>(r) * cols,
                    v.pixels + static_cast<std::ptrdiff_t>(r) * v.stride, cols);
    return {buffer.data(), v.rows, v.cols, 0};
}

std::vector<std::uint8_t> grey_rows(ep::colour_view v) {
    if (v.rows < 0 || v.cols < 0)
        throw std::invalid_argument("colour image: negative size " + std::to_string(v.cols) +
                                    " x " + std::to_string(v.rows));
    // Widened before use, as three times a large cols can exceed 32 bits.
    const std::ptrdiff_t row_bytes = 3 * static_cast<std::ptrdiff_t>(v.cols);
    check_stride(v.stride, row_bytes, "colour image");
    const std::size_t n = static_cast<std::size_t>(v.rows) * static_cast<std::size_t>(v.cols);
    if (n > 0 && v.pixels == nullptr)
        throw std::invalid_argument("colour image: no pixels");
    const std::ptrdiff_t stride = v.stride == 0 ? row_bytes : v.stride;
    // Red is at p[first] and blue at p[2 - first], so the two orders differ only in first; green
    // is in the middle for both. A pure red pixel gives (299 * 255 + 500) / 1000 = 76.
    const int first = v.order == ep::channel_order::rgb ? 0 : 2;
    std::vector<std::uint8_t> grey(n);
    std::uint8_t* out = grey.data();
    for (std::int32_t r = 0; r < v.rows; ++r) {
        const std::uint8_t* p = v.pixels + static_cast<std::ptrdiff_t>(r) * stride;
        for (std::int32_t c = 0; c < v.cols; ++c, p += 3)
            *out++ = luma_of(p[first], p[1], p[2 - first]);
    }
    return grey;
}
