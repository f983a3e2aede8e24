/*
 * Bounds an image's pixel count by throwing, and brings samples to 8 bits, with no state kept
 * between calls.
 */
#include "image_io/raster.h"

#include "common/view_rows.h"

void check_image_size(std::int64_t rows, std::int64_t cols, const std::string& name) {
    if (rows <= 0 || cols <= 0)
        return;
    // Dividing avoids overflow in rows * cols; cols is positive here.
    if (rows > max_image_pixels / cols)
        throw image_error(name + ": image of " + std::to_string(cols) + " x " +
                          std::to_string(rows) + " pixels is larger than the " +
                          std::to_string(max_image_pixels) + " pixels accepted");
}

std::uint8_t luma(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return luma_of(r, g, b); }

std::uint8_t scale_sample(std::uint32_t v, std::uint32_t maxval) {
    // Zero maxval must not reach the division below.
    if (maxval == 255 || maxval == 0)
        return static_cast<std::uint8_t>(v > 255 ? 255 : v);
    // Half of maxval rounds to nearest: 32768 of 65535 gives 128, not 127.
    const std::uint64_t scaled = (static_cast<std::uint64_t>(v) * 255 + maxval / 2) / maxval;
    return static_cast<std::uint8_t>(scaled > 255 ? 255 : scaled);
}
