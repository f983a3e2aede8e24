#pragma once
// The core image: the vote grid scaled to bytes, one byte per cell in the
// grid's order (narea rows of norient columns).

#include <cstdint>
#include <span>

// Sets each byte to count * 255 / largest, truncated, with the product in 64
// bits so that any 32-bit count scales exactly; 255 at every cell holding the
// largest count. With largest 0 (no vote anywhere) every byte is 0.
void fill_score_image(std::span<const std::int32_t> grid, std::int32_t largest,
                      std::span<std::uint8_t> score);
