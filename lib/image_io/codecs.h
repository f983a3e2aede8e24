#pragma once
// The decoders and the PNG writer, one adapter file per library
// (netpbm_decoder.cpp, png_codec.cpp, jpeg_decoder.cpp). They know only the
// records of raster.h; choosing among them by a file's first bytes is
// image_io.h's.

#include <cstdint>
#include <span>
#include <string>

#include "image_io/raster.h"

// Each throws image_error naming the file.
grey_image decode_netpbm(std::span<const std::uint8_t> bytes, const std::string& name);
grey_image decode_png(std::span<const std::uint8_t> bytes, const std::string& name);
grey_image decode_jpeg(std::span<const std::uint8_t> bytes, const std::string& name);
void write_png_file(const std::string& path, const rgb_image& img);
