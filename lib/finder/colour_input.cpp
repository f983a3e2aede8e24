// find_ellipses on a colour view: the grey of the luma weights, then the
// grey method.

#include <vector>

#include "common/view_rows.h"
#include "ellipse_pairs/find_ellipses.h"

namespace ellipse_pairs {

std::vector<found_ellipse> find_ellipses_in_colour(colour_view image, const find_options& options,
                                                   const progress_callback& progress) {
    const std::vector<std::uint8_t> grey = grey_rows(image);
    return find_ellipses(image_view{grey.data(), image.rows, image.cols}, options, progress);
}

}  // namespace ellipse_pairs
