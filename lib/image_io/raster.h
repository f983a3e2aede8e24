#pragma once
// The records of decoded and drawn images, the size limit every decoder
// checks, and the sample conversions the decoders share.
//
// Rasters are rows x cols, row after row from the top. Colour becomes grey
// by the luma weights 0.299 R + 0.587 G + 0.114 B (JPEG's own Y, which is
// the same sum); samples of more than 8 bits, or a maxval other than 255,
// are scaled to 0..255 and rounded.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct grey_image {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::vector<std::uint8_t> pixels;  // rows * cols
};

struct rgb_image {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::vector<std::uint8_t> pixels;  // rows * cols * 3, R G B
};

// A file decoded: grey for the method and, when asked for, its own colours
// for drawing on (a grey file's grey in all three channels); notes are
// remarks about what was read, one line each, such as that only the first
// page of several was.
struct decoded_image {
    grey_image grey;
    rgb_image colour;  // empty unless colour was asked for
    std::vector<std::string> notes;
};

// A failure to read, decode or write an image; what() is one line naming
// the file and the reason.
class image_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest image accepted, in pixels: a raster and the detector's
// working arrays stay within 32-bit counts.
inline constexpr std::int64_t max_image_pixels = 1 << 28;

// Checks a decoded size against max_image_pixels before anything is
// allocated, throwing image_error naming the file.
void check_image_size(std::int64_t rows, std::int64_t cols, const std::string& name);
// 0.299 R + 0.587 G + 0.114 B of 0..255 samples, rounded.
std::uint8_t luma(std::uint32_t r, std::uint32_t g, std::uint32_t b);
// v scaled from 0..maxval to 0..255, rounded.
std::uint8_t scale_sample(std::uint32_t v, std::uint32_t maxval);
