#pragma once
// TIFF and WebP files made in memory with libtiff and libwebp, for the
// tests of the decoders and of find_ellipses: each layout a test names,
// from samples it gives.

#include <cstdint>
#include <string>
#include <vector>

// A TIFF of one or more pages, each rows x cols pixels of `channels`
// samples (1 grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha) of `bits` (8
// or 16) bits; samples holds rows * cols * channels values, row after row.
struct tiff_layout {
    int rows = 0, cols = 0;
    int channels = 1;
    int bits = 8;
    bool tiled = false;  // 16 x 16 tiles, else strips of rows_per_strip rows
    int rows_per_strip = 3;
    bool separate_planes = false;
    int compression = 1;        // COMPRESSION_NONE; 5 LZW, 8 deflate, 32773 PackBits
    bool min_is_white = false;  // grey stored inverted
    bool big_endian = false;
    int pages = 1;  // the same page repeated
};
std::string tiff_bytes(const tiff_layout& layout, const std::vector<std::uint16_t>& samples);

// A TIFF of 8-bit palette samples (indices) and its colour map (8-bit R G
// B entries), one strip.
std::string palette_tiff_bytes(int rows, int cols, const std::vector<std::uint8_t>& indices,
                               const std::vector<std::uint8_t>& rgb_map);

// A TIFF header and first page that declare a grey image of rows x cols
// 8-bit pixels in one strip that lies past the end of the file.
std::string tiff_header_only(std::uint32_t rows, std::uint32_t cols, std::uint16_t samples = 1,
                             std::uint16_t bits = 8, std::uint16_t compression = 1);

// The header of a lossless WebP that declares rows x cols pixels (each 1
// to 16384), with no image data behind it.
std::string webp_header_only(int rows, int cols);

// A lossless WebP of rows x cols R G B pixels.
std::string webp_lossless(int rows, int cols, const std::vector<std::uint8_t>& rgb);

// A grey image as a 16-bit one: each sample v as v * 257 (v in both bytes).
std::vector<std::uint16_t> widened(const std::vector<std::uint8_t>& grey);
