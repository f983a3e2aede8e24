// The public file interface over image_io's decoders and writers.

#include "ellipse_pairs/image_files.h"

#include "image_io/image_io.h"

namespace ellipse_pairs {

// An image_error from decoding leaves as a file_error with the same text; other exceptions pass
// through unchanged.
image read_image(const std::string& path) {
    try {
        grey_image g = read_grey(path);
        return {g.rows, g.cols, std::move(g.pixels)};
    } catch (const image_error& e) {
        throw file_error(e.what());
    }
}

colour_image read_colour_image(const std::string& path) {
    try {
        // The leading :: is required: unqualified lookup would stop at the one-argument read_image
        // above, which cannot take these two arguments.
        rgb_image c = ::read_image(path, true).colour;
        return {c.rows, c.cols, std::move(c.pixels)};
    } catch (const image_error& e) {
        throw file_error(e.what());
    }
}

void write_image(const std::string& path, const colour_image& img) {
    rgb_image out;
    out.rows = img.rows;
    out.cols = img.cols;
    // The caller's image is const, so its pixels are copied, not moved as in the readers.
    out.pixels = img.pixels;
    try {
        write_rgb(path, out);
    } catch (const image_error& e) {
        throw file_error(e.what());
    }
}

}  // namespace ellipse_pairs
