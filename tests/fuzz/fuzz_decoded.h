#pragma once
// The check the decoder fuzzers share: any bytes as an image file, grey
// alone or with its colours (the first byte's low bit chooses); the decoder
// must give rasters whose sizes match the image's or refuse with a one-line
// reason naming the file.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "image_io/codecs.h"

template <class Decode>
int fuzz_decoded(const std::uint8_t* data, std::size_t size, Decode decode) {
    const bool colour = size > 0 && (data[0] & 1) != 0;
    try {
        const decoded_image d = decode(std::span<const std::uint8_t>(data, size), "fuzz", colour);
        const std::size_t pixels =
            static_cast<std::size_t>(d.grey.rows) * static_cast<std::size_t>(d.grey.cols);
        if (d.grey.rows <= 0 || d.grey.cols <= 0 || d.grey.pixels.size() != pixels)
            std::abort();
        if (colour && (d.colour.rows != d.grey.rows || d.colour.cols != d.grey.cols ||
                       d.colour.pixels.size() != 3 * pixels))
            std::abort();
        if (!colour && !d.colour.pixels.empty())
            std::abort();
    } catch (const image_error& e) {
        if (std::strncmp(e.what(), "fuzz: ", 6) != 0 || std::strchr(e.what(), '\n') != nullptr)
            std::abort();
    }
    return 0;
}
