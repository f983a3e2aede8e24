#pragma once
// ellipse_pairs::io: image files in and out, for programs that take their
// images from files: PGM, PPM, PAM (raw or plain, 8 or 16 bits a sample),
// PNG, JPEG, TIFF and WebP, told by their first bytes, read as find_ellipses(1)
// reads them; colour images written as PPM or PNG. It links libnetpbm,
// libpng, libjpeg, libtiff and libwebp; the in-memory interface
// (ellipse_pairs.h, find_ellipses.h) needs none of them.
//
// Grey is the luma 0.299 R + 0.587 G + 0.114 B, rounded (a JPEG's own Y);
// 16-bit samples and other maxvals are scaled to 0..255 and rounded; alpha
// is ignored; a TIFF of several pages gives its first. Failures throw
// file_error, whose what() is one line naming the file and the reason;
// memory that cannot be had throws std::bad_alloc.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ellipse_pairs/ellipse_pairs.h"
#include "ellipse_pairs/version.h"

namespace ellipse_pairs {

class file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A colour image the library hands back: rows x cols pixels of R G B.
struct colour_image {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::vector<std::uint8_t> pixels;  // rows * cols * 3

    colour_view view() const { return {pixels.data(), rows, cols, 0, channel_order::rgb}; }
};

// The grey image of the file at path ("-" reads standard input): the
// image find_ellipses(1) finds ellipses in.
image read_image(const std::string& path);

// The same file in its own colours (a grey file's grey in all three), as
// find_ellipses(1) draws its overlay on it.
colour_image read_colour_image(const std::string& path);

// Writes img as a binary PPM, or as a PNG when path ends in ".png" (any
// case); a failed write removes the partial file.
void write_image(const std::string& path, const colour_image& img);

}  // namespace ellipse_pairs
