#pragma once
// The plain records of the ellipse_pairs library: images in memory, the
// axes of vote grids and the settings of each vote, with their defaults.
// They are the settings records of the library's own layers as well, so
// each default has this one home.
//
// Conventions: an image is rows x cols bytes, row after row from the top,
// pixel (row r, column c) at r * stride + c, where the stride is cols
// unless the view says otherwise. The votes work in frame units:
// x = column / cols and y = row / rows, so the image is the unit square and
// an area of 1 is the whole image. Angles are in radians from the x axis
// (the column direction) towards the y axis (downwards).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace ellipse_pairs {

// Cells per grid axis and the side of the search box, in pixels, unless the
// settings say otherwise.
inline constexpr std::int32_t default_cells = 100;
inline constexpr std::int32_t default_box = 25;

// A view of a grey image owned by the caller: rows of cols bytes, each row
// `stride` bytes after the one above it (0 stands for cols, rows without
// gaps; otherwise at least cols). The functions copy a view with gaps into
// rows without them before they work, so the results do not depend on it.
struct image_view {
    const std::uint8_t* pixels = nullptr;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::ptrdiff_t stride = 0;
};

// The order of the three samples of a colour pixel.
enum class channel_order { rgb, bgr };

// A view of a colour image owned by the caller: rows of cols pixels of
// three bytes in `order`, each row `stride` bytes after the one above it
// (0 stands for 3 * cols; otherwise at least that). It becomes grey by the
// luma weights 0.299 R + 0.587 G + 0.114 B, rounded, as find_ellipses(1)
// reads colour files.
struct colour_view {
    const std::uint8_t* pixels = nullptr;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::ptrdiff_t stride = 0;
    channel_order order = channel_order::rgb;
};

// One axis of a vote grid: values from start towards end in `cells` cells. A
// value v falls into cell (v - start) / ((end - start) / cells), truncated
// toward zero, in single precision.
struct axis {
    float start = 0.0f;
    float end = 1.0f;
    std::int32_t cells = default_cells;
};

// Which edge points vote, and how far apart the two points of a pair lie.
// With edge_count above 0 the threshold is the (edge_count + 1)-th largest
// strength; -1 stands for 1% of the pixels; 0 takes `threshold` as it is. A
// pair's second point lies 5 to box_height - 1 rows below the first and at
// most box_width / 2 columns to either side (one fewer to the right).
struct pair_search {
    std::int32_t edge_count = -1;           // -e
    std::int32_t threshold = 1;             // -t: strength threshold, used when edge_count is 0
    std::int32_t box_width = default_box;   // -Bw
    std::int32_t box_height = default_box;  // -Bh
};

// The centre vote: a grid over (y, x) centres. An ellipse votes when its
// axis ratio (semi-major over semi-minor) lies strictly between 1 and
// max_ratio.
struct center_grid {
    axis y;
    axis x;
    float max_ratio = 500.0f;  // -m
};

// A given ellipse centre, in frame units.
struct center_point {
    float x = 0.0f;
    float y = 0.0f;
};

// The area-orientation vote: a grid over (area, orientation of the major
// axis). The first cell of either axis never votes. With ratio_filter, only
// ellipses whose axis ratio lies strictly between 1 and max_ratio vote;
// with center_filter, only those whose centre lies within center_distance
// (in x and in y) of one of the given centres.
struct area_orient_grid {
    axis area;
    // -pi/2 to +pi/2, each rounded to single precision.
    axis orientation{static_cast<float>(-1.5707963267948966),
                     static_cast<float>(1.5707963267948966), default_cells};
    bool ratio_filter = false;                                       // set by -m
    float max_ratio = std::numeric_limits<float>::infinity();   // -m
    bool center_filter = false;                                      // set by -c
    float center_distance = std::numeric_limits<float>::infinity();  // -c
};

// The joint vote: a grid over (y, x, area), with the shape test of the
// centre vote.
struct center_area_grid {
    axis y;
    axis x;
    axis area;
    float max_ratio = 500.0f;  // -m
};

// The settings of one whole vote: its grid and the edge pairs that vote.
struct center_vote_options {
    center_grid grid;
    pair_search pairs;
};

struct area_orient_vote_options {
    area_orient_grid grid;
    pair_search pairs;
    std::vector<center_point> centers;  // read only when grid.center_filter is set
};

struct center_area_vote_options {
    center_area_grid grid;
    pair_search pairs;
};

}  // namespace ellipse_pairs
