#pragma once
// find_ellipses: the ellipses of a grey image, as a table. Candidates come
// from the edge chains and the edge-pair centre votes of an image pyramid,
// so that ellipses of every size are seen at a level where they are a few
// dozen pixels across; each is then fitted to sub-pixel edge points at full
// resolution and kept when enough of its perimeter is supported.
//
// Units are those people use: pixels, with the centre of the first column
// at x = 0, x to the right and y downwards; angles in degrees from the x
// axis towards the y axis.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "ellipse_pairs/types.h"
#include "ellipse_pairs/version.h"

namespace ellipse_pairs {

struct find_options {
    double sigma = 1.0;     // standard deviation of the edge detector's Gaussian, pixels
    double low = 0.0;       // lower edge threshold, grey levels per pixel; 0: fitted to the noise
    double high = 0.0;      // upper edge threshold; 0: fitted to the noise
    double min_size = 8.0;  // the smallest major axis (2a) reported, pixels
    double max_size = 0.0;  // the largest major axis, pixels; 0: no limit
    std::int32_t max_results = 0;  // at most this many rows, strongest first; 0: all
    double min_score = 0.3;        // the least confidence (score) of a row, 0 to 1
    double max_ratio = 12.0;       // the largest a / b reported
    // At most this many guesses are fitted, most evidence first; 0: all.
    // Reaching it is reported (progress_report::warning).
    std::int32_t max_guesses = 0;
    // The threads that share the work of one image, up to most_threads; 0:
    // as many as the processors the process may run on. The rows are the
    // same for any number.
    std::int32_t threads = 0;
};

inline constexpr std::int32_t most_threads = 1024;

struct found_ellipse {
    double cx = 0, cy = 0;          // centre, pixels
    double a = 0, b = 0;            // semi-axes, pixels, a >= b
    double angle_deg = 0;           // direction of the major axis, in (-90, 90]
    double area = 0;                // pi a b, square pixels
    double score = 0;               // confidence that it is an ellipse of the image, 0 to 1
    std::int32_t edge_votes = 0;    // edge points on the ellipse that support it
    std::int32_t center_votes = 0;  // edge-pair votes for its centre at the level that saw it
};

// One report of find_ellipses' progress, at the end of each of its stages,
// or a warning that a budget of the options was reached.
struct progress_report {
    std::string_view stage;    // "edges", "guesses", then "ellipses" last; or "budget"
    double count = 0;          // what the stage made: edge points, guesses, ellipses
    double fraction = 0;       // the share of the stages done, above 0 and up to 1
    std::string_view message;  // the stage's line for people, without a program name, e.g.
                               // "3 levels, 120 guesses"
    bool warning = false;      // a budget was reached: shown even where progress is not
};

// Called with each report; empty for none. The report's views last only
// for the call.
using progress_callback = std::function<void(const progress_report&)>;

// The ellipses of image, strongest (most supported perimeter) first.
// Throws std::invalid_argument for settings out of range, and whatever
// progress throws.
std::vector<found_ellipse> find_ellipses(image_view image, const find_options& options = {},
                                         const progress_callback& progress = {});

// The same on a colour image, made grey by the luma weights 0.299 R +
// 0.587 G + 0.114 B, rounded, as find_ellipses(1) reads colour files. (A
// name of its own, so that find_ellipses({pixels, rows, cols}) stays a grey
// view.)
std::vector<found_ellipse> find_ellipses_in_colour(colour_view image,
                                                   const find_options& options = {},
                                                   const progress_callback& progress = {});

}  // namespace ellipse_pairs
