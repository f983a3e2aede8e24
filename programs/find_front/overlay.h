#pragma once
// The overlay of find_ellipses: the image in colour with each ellipse drawn
// and numbered as in the table (1 for the first row).

#include <span>

#include "ellipse_pairs/find_ellipses.h"
#include "image_io/image_io.h"

namespace finder {

// The grey image as RGB with each ellipse drawn in a colour of its own, a
// line of about two pixels, and its number in a box beside its topmost
// point. Pixels outside the image are not drawn.
rgb_image draw_overlay(const grey_image& image,
                       std::span<const ellipse_pairs::found_ellipse> ellipses);

}  // namespace finder
