#pragma once
// The library's edge detector (ellipse_pairs::detect_edges) with its
// gradients worked out on strips of rows side by side. The detector's
// gradient at a pixel reads the rows within its kernel (at most
// max_kernel_length, 20, either way) and the suppression one row more;
// only at a view's first and last rows does it treat the image's border.
// So each strip runs on its own rows and strip_margin rows above and below
// them (fewer at the image's border, where the detector's own treatment is
// the one wanted), and gives its own rows exactly as one run on the whole
// image would. The tracking, which follows edges across strips, runs on the
// whole strength image. The pyramid levels' guesses read these edges: a
// level of a large image is a few million pixels, and one thread would hold
// the others up.

#include <cstdint>

#include "ellipse_pairs/ellipse_pairs.h"

namespace finder {

// detect_edges(in, options), on up to `threads` threads: the same images
// for any number. Without orientation the orientation image has its size
// but no pixels, and neither it nor the strips' share of it is made (most
// levels need only the edges).
ellipse_pairs::edge_images detect_edges_in_strips(ellipse_pairs::image_view in,
                                                  const ellipse_pairs::edge_options& options,
                                                  int threads, bool orientation = true);

// Rows read beyond a strip's own on either side; twice the longest kernel
// and a few rows more.
inline constexpr std::int32_t strip_margin = 48;
// A strip has at least this many rows of its own: fewer would spend more on
// the margins than on the strip.
inline constexpr std::int32_t least_strip_rows = 256;

}  // namespace finder
