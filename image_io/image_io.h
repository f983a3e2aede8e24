#pragma once
// Images in and out of find_ellipses: any PGM, PPM or PAM (raw or plain, 8
// or 16 bits), PNG or JPEG file decoded to a grey raster, and colour images
// written as PPM or PNG. Each format has one adapter file over a well-kept
// library: libnetpbm, libpng, libjpeg.
//
// Rasters are rows x cols, row after row from the top. Colour becomes grey
// by the luma weights 0.299 R + 0.587 G + 0.114 B (JPEG's own Y, which is
// the same sum); samples of more than 8 bits, or a maxval other than 255,
// are scaled to 0..255 and rounded. Alpha is ignored.

#include <cstdint>
#include <span>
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

// A failure to read, decode or write an image; what() is one line naming
// the file and the reason.
class image_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class image_format { netpbm, png, jpeg, unknown };

// The format a file's first bytes announce ("P1" to "P7", the PNG
// signature, the JPEG start-of-image marker).
image_format sniff_format(std::span<const std::uint8_t> head);

// The largest image accepted, in pixels: a raster and the detector's
// working arrays stay within 32-bit counts.
inline constexpr std::int64_t max_image_pixels = 1 << 28;

// Decodes a whole file held in memory; name labels the messages. Throws
// image_error for an unknown format, a malformed or truncated file, an
// image of no pixels along a side beyond what the format allows, or one of
// more than max_image_pixels.
grey_image decode_grey(std::span<const std::uint8_t> bytes, const std::string& name);

// Reads and decodes the file at path ("-" reads standard input).
grey_image read_grey(const std::string& path);

// Writes img as binary PPM (P6), or as PNG when path ends in ".png" (any
// case). A failed write throws image_error and removes the partial file.
void write_rgb(const std::string& path, const rgb_image& img);

// The adapters, one per library; each throws image_error.
grey_image decode_netpbm(std::span<const std::uint8_t> bytes, const std::string& name);
grey_image decode_png(std::span<const std::uint8_t> bytes, const std::string& name);
grey_image decode_jpeg(std::span<const std::uint8_t> bytes, const std::string& name);
void write_png_file(const std::string& path, const rgb_image& img);

// Helpers the adapters share.
// Checks a decoded size against max_image_pixels before anything is
// allocated, throwing image_error naming the file.
void check_image_size(std::int64_t rows, std::int64_t cols, const std::string& name);
// 0.299 R + 0.587 G + 0.114 B of 0..255 samples, rounded.
std::uint8_t luma(std::uint32_t r, std::uint32_t g, std::uint32_t b);
// v scaled from 0..maxval to 0..255, rounded.
std::uint8_t scale_sample(std::uint32_t v, std::uint32_t maxval);
