#pragma once
// The command-line records of the three Hough programs and their option
// tables: every option a program reads, as the entries that parse_options
// matches in order (the program's own first, then the pair search's).
// A program's main parses with its table and takes its file arguments.

#include <cstdint>
#include <span>
#include <vector>

#include "common/options.h"
#include "ellipse_pairs/types.h"

// How many of the strongest cells hough_center and hough_center_area mark
// unless -d says otherwise.
inline constexpr std::int32_t default_marks = 5;

// hough_center: the centre grid (-y0 -y1 -ny -x0 -x1 -nx -m), the pair
// search (-e -t -Bw -Bh) and -d.
struct center_options {
    ellipse_pairs::center_grid grid;
    ellipse_pairs::pair_search pairs;
    std::int32_t ndisplay = default_marks;  // -d: centres marked and listed
    std::span<const char* const> files;     // the file arguments, in command-line order
};

// hough_area_orient: the area axis (-a0 -a1 -na), the orientation axis (-o0,
// -o with any other third character for its end, -no), -m and -c (each
// switching its filter on) and the pair search.
struct area_orient_options {
    ellipse_pairs::area_orient_grid grid;
    ellipse_pairs::pair_search pairs;
    std::span<const char* const> files;  // the file arguments, in command-line order
};

// hough_center_area: the centre grid and the area axis, -m, -d and the pair
// search.
struct center_area_options {
    ellipse_pairs::center_area_grid grid;
    ellipse_pairs::pair_search pairs;
    std::int32_t ndisplay = default_marks;  // -d: cells drawn
    std::span<const char* const> files;     // the file arguments, in command-line order
};

// The option tables; each entry points into opt, which must outlive the
// table.
std::vector<option_entry> center_option_table(center_options& opt);
std::vector<option_entry> area_orient_option_table(area_orient_options& opt);
std::vector<option_entry> center_area_option_table(center_area_options& opt);
