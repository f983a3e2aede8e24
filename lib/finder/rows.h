#pragma once
// Stage 7 of find_ellipses: the rows of the table, from the kept ellipses
// in their order: the shape in the units of the table (degrees for the
// tilt), the area, the confidence as the score (confidence.h), the edge
// votes of the fit, and the centre votes of the pyramid level that suits
// the ellipse's size. Each row keeps the evidence its score was made of.

#include <span>
#include <vector>

#include "ellipse_pairs/find_ellipses.h"
#include "finder/confidence.h"
#include "finder/level_votes.h"
#include "finder/stages.h"

namespace finder {

struct evidence_row {
    ellipse_pairs::found_ellipse row;
    row_evidence evidence;
};

// Every kept ellipse as a row, its evidence measured on the levels of the
// fits and on the image (confidence.h).
std::vector<evidence_row> to_rows(std::span<const kept> results, fit_levels& levels, double sigma,
                                  std::span<const level_votes> votes,
                                  ellipse_pairs::image_view image);

// The rows of find_ellipses of an image, before the options' least score
// and largest count are applied, with their evidence.
std::vector<evidence_row> find_evidence(ellipse_pairs::image_view image,
                                        const ellipse_pairs::find_options& options,
                                        const ellipse_pairs::progress_callback& progress);

}  // namespace finder
