#pragma once
// Images in and out of find_ellipses: any PGM, PPM or PAM (raw or plain, 8
// or 16 bits), PNG, JPEG, TIFF or WebP file decoded to a grey raster (and
// on request to its colours as well), and colour images written as PPM or
// PNG. Each format has one adapter file over a well-kept library:
// libnetpbm, libpng, libjpeg, libtiff, libwebp.
//
// The records and the conversion to grey are in raster.h. Alpha is ignored.

#include <cstdint>
#include <span>
#include <string>

#include "image_io/raster.h"

enum class image_format { netpbm, png, jpeg, tiff, webp, unknown };

// The bytes sniff_format needs to tell every format.
inline constexpr std::size_t sniff_bytes = 12;

// The format a file's first bytes announce ("P1" to "P7", the PNG
// signature, the JPEG start-of-image marker, a TIFF or BigTIFF byte-order
// mark with its magic number, "RIFF" with "WEBP").
image_format sniff_format(std::span<const std::uint8_t> head);

// Decodes a whole file held in memory; name labels the messages. Throws
// image_error for an unknown format, a malformed or truncated file, an
// image of no pixels along a side beyond what the format allows, or one of
// more than max_image_pixels.
grey_image decode_grey(std::span<const std::uint8_t> bytes, const std::string& name);

// Reads and decodes the file at path ("-" reads standard input).
grey_image read_grey(const std::string& path);

// decode_grey, and with want_colour the image's colours too.
decoded_image decode_image(std::span<const std::uint8_t> bytes, const std::string& name,
                           bool want_colour);

// Reads the file at path ("-": standard input, named so in messages) and
// decodes it as decode_image does.
decoded_image read_image(const std::string& path, bool want_colour);

// Writes img as binary PPM (P6), or as PNG when path ends in ".png" (any
// case). A failed write throws image_error and removes the partial file.
void write_rgb(const std::string& path, const rgb_image& img);
