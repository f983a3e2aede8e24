#pragma once
// The decoders and the PNG writer, one adapter file per library
// (netpbm_decoder.cpp, png_codec.cpp, jpeg_decoder.cpp, tiff_decoder.cpp,
// webp_decoder.cpp). They know only the records of raster.h; choosing among
// them by a file's first bytes is image_io.h's.

#include <cstdint>
#include <span>
#include <string>

#include "image_io/raster.h"

// Each throws image_error naming the file. The _colour forms give the same
// image as 8-bit R G B (a grey file's grey in all three), for drawing on.
grey_image decode_netpbm(std::span<const std::uint8_t> bytes, const std::string& name);
grey_image decode_png(std::span<const std::uint8_t> bytes, const std::string& name);
grey_image decode_jpeg(std::span<const std::uint8_t> bytes, const std::string& name);
rgb_image decode_netpbm_colour(std::span<const std::uint8_t> bytes, const std::string& name);
rgb_image decode_png_colour(std::span<const std::uint8_t> bytes, const std::string& name);
rgb_image decode_jpeg_colour(std::span<const std::uint8_t> bytes, const std::string& name);
// TIFF and WebP decode to colour and grey in one pass; colour stays empty
// unless asked for. A TIFF of several pages gives its first, and a note
// saying so.
decoded_image decode_tiff(std::span<const std::uint8_t> bytes, const std::string& name,
                          bool want_colour);
decoded_image decode_webp(std::span<const std::uint8_t> bytes, const std::string& name,
                          bool want_colour);
void write_png_file(const std::string& path, const rgb_image& img);
