#pragma once
// The peak phase of a Hough run and its report lines: the grid set-up
// lines, the largest cell, the local maxima and the listing of the
// strongest. A program names its axes once (report_axis) and every line
// follows from that table.

#include <cstddef>
#include <cstdio>
#include <span>
#include <vector>

#include "common/grid.h"
#include "common/report.h"
#include "peaks/peaks.h"

// One axis of a vote grid as the report lines name it.
struct report_axis {
    const char* setup_names;  // e.g. "y_center0,y_center1,ny_center,dy_center"
    const char* max_label;    // e.g. "X-COORD", as in "max score: X-COORD: "
    grid_axis axis;
};

// "(<names>) = (<lo>,<hi>,<n>,<step>)" with the step of report_step, every
// number as "%g".
void print_axis_line(std::FILE* err, const char* names, const grid_axis& a);

// print_axis_line for each axis, in order.
void print_setup_lines(std::FILE* err, std::span<const report_axis> axes);

// One line "max score: <label>: <value>" per axis, the value max_cell_value
// of the largest cell's index on that axis (its first, second, third index
// for the first, second, third axis). With no vote at all the indices are 0:
// half a cell step below the start of each range.
void print_max_score(std::FILE* err, std::span<const report_axis> axes, const max_cell& best);

// The title line, then one line for each of the first `limit` records (never
// more than there are): "%f(%d)  " with cell_value and the index for each
// axis, then the count as "%d".
void print_listing(std::FILE* out, const char* title, std::span<const report_axis> axes,
                   std::span<const peak_record> records, std::size_t limit);

struct grid_peaks {
    max_cell best;
    std::vector<peak_record> records;  // the local maxima by falling count
};

// The phase on a filled grid of two or three axes (sizes axis.cells, first axis
// slowest): find_max_cell ("Max counts in score: "), print_max_score, the
// local maxima over a zero-filled marking array ("The number of local
// maxima: ") and their records. The marking array and the list of records
// end through error when memory cannot hold them.
grid_peaks report_peaks(std::span<const std::int32_t> grid, std::span<const report_axis> axes,
                        std::FILE* err);
