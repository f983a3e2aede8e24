#pragma once
// What the three Hough programs share on their command lines and at the
// start of a run: the options that choose the voting edge points and the
// search box, their usage lines, and the set-up from a loaded gradient pair
// to the sweep. Each default has its home here or in the grid records of
// votes/.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/report.h"
#include "ellipse_pairs/ellipse_pairs.h"
#include "hough_front/gradient_input.h"
#include "hough_front/program_options.h"
#include "peaks/peak_report.h"
#include "votes/edge_threshold.h"

// The option entries of the pair search: -e, -t, -Bh, and -Bw (which -B
// with any other third character, or none, sets too).
std::array<option_entry, 4> pair_option_entries(ellipse_pairs::pair_search& p);

// The option entries of a centre grid: -y0, -y1, -ny, -x0, -x1, -nx (-y and
// -x with any other third character set the end of the range).
std::array<option_entry, 6> center_axis_entries(ellipse_pairs::axis& y, ellipse_pairs::axis& x);

// The option entries of an area axis: -a0, -a1 (and -a with any other third
// character), -na.
std::array<option_entry, 3> area_axis_entries(ellipse_pairs::axis& area);

// The report axes of the centre grid, y first (under the label X-COORD, as
// the programs have always printed it), and of an area axis.
report_axis y_center_axis(const ellipse_pairs::axis& y);
report_axis x_center_axis(const ellipse_pairs::axis& x);
report_axis area_axis(const ellipse_pairs::axis& area, const char* max_label);

// Usage lines, each group in the order the programs print it.
inline constexpr std::array<const char*, 6> usage_center_lines = {
    "[-y0 float: starting y_center (default = 0 )]",
    "[-y1 float: ending y_center (default = 1.0)]",
    "[-ny int  : # of y_center quantization cells (default=100)]",
    "[-x0 float: starting x_center (default = 0)]",
    "[-x1 float: ending x_center (default = 1.0)]",
    "[-nx int  : # of x_center quantization cells (default=100)]",
};
inline constexpr std::array<const char*, 3> usage_area_lines = {
    "[-a0 float: starting area (default = 0 )]",
    "[-a1 float: ending area (default = 1.0)]",
    "[-na int  : # of area quantization cells (default=100)]",
};
inline constexpr std::array<const char*, 5> usage_pair_lines = {
    "[-e int   : # of edges for houghing (default=0.01*npixels)]",
    "[-t int (0...255) : threshold value of edge strength for houghing, only works with -e 0 "
    "(default=1.0)]",
    "[-Bw int: EDGE Pair Search Box Width (default = 25 pixels)]",
    "[-Bh int: EDGE Pair Search Box Height (default = 25 pixels)]",
    "[-m float: max eccentricity (default= infinity)]",
};
inline constexpr std::array<const char*, 1> usage_marks_lines = {
    "[-d int: number of center_area results to display (default= 5)]",
};

// The groups of usage lines one after another, as one array.
template <std::size_t... N>
constexpr auto join_lines(const std::array<const char*, N>&... groups) {
    std::array<const char*, (N + ...)> lines{};
    std::size_t at = 0;
    ((std::copy(groups.begin(), groups.end(), lines.begin() + static_cast<std::ptrdiff_t>(at)),
      at += N),
     ...);
    return lines;
}

// Makes sure of the standard streams (guard_standard_streams; a closed
// standard output ends through error with "can't write standard output: Bad
// file descriptor"), gives standard error its buffer (buffer_stderr) and
// returns the report of a program: standard output and standard error.
report program_report();

// The gradient pair of a run and the threshold chosen on it.
struct hough_inputs {
    gradient_pair gradients;
    std::int32_t threshold = 1;

    ellipse_pairs::gradient_view view() const;
};

// select_edge_threshold over the pair, with its report lines (the
// "nedges =" line only with print_nedges); returns the threshold.
std::int32_t choose_run_threshold(const gradient_pair& gradients,
                                  const ellipse_pairs::pair_search& p, bool print_nedges,
                                  const report& rep);

// load_gradient_pair, then choose_run_threshold.
hough_inputs load_hough_inputs(const std::string& angle_path, const std::string& mag_path,
                               const ellipse_pairs::pair_search& p, bool print_nedges,
                               const report& rep);

// A filled vote grid and its peaks.
struct vote_phase {
    std::vector<std::int32_t> grid;
    grid_peaks peaks;
};

// The vote phase of a run: a zero-filled grid over the axes (ending through
// error when a size is below 1, the cells pass 2147483647 or memory cannot
// be had), the set-up line of each axis, vote(grid), then report_peaks and
// the listing of the first `listed` records under title. Memory that the
// vote's own working arrays cannot get ends through error with "can't
// allocate the working arrays of the edge-pair sweep".
template <class Vote>
vote_phase run_vote_phase(std::span<const report_axis> axes, const char* title, std::size_t listed,
                          const report& rep, Vote&& vote) {
    vote_phase v;
    v.grid = allocate_grid("vote grid", axes[0].axis.cells, axes[1].axis.cells,
                           axes.size() == 3 ? axes[2].axis.cells : 1);
    print_setup_lines(rep.err, axes);
    try {
        vote(std::span<std::int32_t>(v.grid));
    } catch (const std::bad_alloc&) {
        error("can't allocate the working arrays of the edge-pair sweep");
    }
    v.peaks = report_peaks(v.grid, axes, rep.err);
    print_listing(rep.out, title, axes, v.peaks.records, listed);
    return v;
}

// The records to mark: the first ndisplay (none when it is negative, all
// when there are fewer).
std::span<const peak_record> strongest(std::span<const peak_record> records, std::int32_t ndisplay);

// Reads the image to mark ("image: rows:%d  cols:%d" on out), lets draw
// mark it, checks that standard output holds the whole report and writes
// the marked image to result_path, so that a lost report leaves no result
// that looks complete.
template <class Draw>
void write_marked_image(const std::string& image_path, const std::string& result_path,
                        const report& rep, Draw&& draw) {
    header h;
    std::vector<std::uint8_t> image = read_input_image(image_path, h, rep);
    draw(std::span<std::uint8_t>(image));
    flush_stdout_or_die();
    write_pgm_or_die(result_path, h, image);
}
