#pragma once
// Reading an image file or stream into memory without reading more than
// its image can take: an endless stream (/dev/zero, a pipe that never
// ends) or a file larger than any accepted image is never read whole.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "image_io/raster.h"

// The most bytes read of any file: a raw PAM of max_image_pixels pixels of
// four 16-bit samples, the largest raster of an accepted image in a
// format that stores its pixels as they are, and 1 MiB for its header and
// what a PNG or JPEG may hold besides its pixels.
inline constexpr std::uint64_t max_encoded_bytes = 8 * max_image_pixels + (1 << 20);

// The bytes of f (name labels the messages) that its first image can take:
// all of a file in a format without a size in its header, up to
// max_encoded_bytes; the header and raster of a netpbm image, and no
// more; the first bytes alone when they are no image. Throws image_error
// for a read error and for a file or stream larger than
// max_encoded_bytes, the latter without reading it whole.
std::vector<std::uint8_t> read_image_bytes(std::FILE* f, const std::string& name);

// The bytes a netpbm stream beginning with head takes for its first
// image: a raw image's header and raster exactly; a plain one's header and
// at most plain_bytes_a_sample for each sample. Empty when head holds no
// whole header (it is malformed, or longer than head).
std::optional<std::uint64_t> netpbm_encoded_bytes(std::span<const std::uint8_t> head);

// The most bytes a sample of a plain netpbm raster is read with: its
// digits (at most 5), blanks and comments between samples, generously.
inline constexpr std::uint64_t plain_bytes_a_sample = 64;
