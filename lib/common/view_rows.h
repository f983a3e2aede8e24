#pragma once
// The rows of an image view brought together: the library's entry points
// call these before they work, so that nothing under them sees a row
// stride or a colour pixel. Colour becomes grey by the luma weights.

#include <cstdint>
#include <vector>

#include "ellipse_pairs/types.h"

// 0.299 R + 0.587 G + 0.114 B of 0..255 samples, rounded: in thousandths,
// so that the rounding is exact integer arithmetic.
inline std::uint8_t luma_of(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return static_cast<std::uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// The view with rows cols bytes apart: v itself (with stride 0) when they
// are already, else a copy of its rows in buffer. Throws
// std::invalid_argument naming `what` for a stride that is neither 0 nor
// at least cols.
ellipse_pairs::image_view packed_rows(ellipse_pairs::image_view v, std::vector<std::uint8_t>& buffer,
                                      const char* what);

// The grey of a colour view, rows x cols bytes without gaps. Throws
// std::invalid_argument for negative sizes, missing pixels, or a stride
// that is neither 0 nor at least 3 * cols.
std::vector<std::uint8_t> grey_rows(ellipse_pairs::colour_view v);
