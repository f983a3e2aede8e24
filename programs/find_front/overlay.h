#pragma once
// The overlay of find_ellipses: the image in its own colours with each
// ellipse drawn and numbered as in the table (1 for the first row). Lines
// and labels grow with the image, so that both stay readable when a large
// picture is shown at screen size.

#include <cstdint>
#include <span>
#include <vector>

#include "ellipse_pairs/find_ellipses.h"
#include "image_io/raster.h"

namespace finder {

// The line width and the label size of an overlay of rows x cols pixels:
// the line about 1/500 of the diagonal, at least 2 pixels; the labels' 5 x
// 7 digits drawn `font_scale` pixels a dot, about 1/600 of the diagonal, at
// least 1.
struct overlay_style {
    int line_width = 2;
    int font_scale = 1;
};
overlay_style style_for(std::int32_t rows, std::int32_t cols);

// A label's box: left, top, width and height, pixels.
struct label_box {
    long x = 0, y = 0, width = 0, height = 0;
};

// The boxes of the labels of the ellipses in order, as draw_overlay places
// them: each inside the image where it fits, next to its ellipse's topmost
// point (above it, to either side, or below it), at the first of those
// places that keeps clear of the boxes placed before it.
std::vector<label_box> place_labels(std::int32_t rows, std::int32_t cols,
                                    std::span<const ellipse_pairs::found_ellipse> ellipses);

// The image with each ellipse drawn in a colour of its own and its number
// in a box of the same colour at the place place_labels gives. Pixels
// outside the image are not drawn.
rgb_image draw_overlay(rgb_image image, std::span<const ellipse_pairs::found_ellipse> ellipses);

// A grey image as R G B, the grey in all three.
rgb_image grey_as_rgb(const grey_image& image);

}  // namespace finder
