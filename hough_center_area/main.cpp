// hough_center_area: finds ellipses by centre and area together. Every pair of
// strong edge points votes in a three-dimensional grid over (y_center,
// x_center, area) for the ellipses through both points tangent to their
// edges; the strongest cells are listed and drawn on the image as an X with a
// circle of the cell's area.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/gradient_input.h"
#include "common/grid.h"
#include "common/options.h"
#include "common/peaks.h"
#include "common/pgm.h"
#include "common/report.h"
#include "hough_center_area/accum3.h"
#include "hough_center_area/draw_circle.h"
#include "hough_center_area/listing.h"

namespace {

struct center_area_options {
    center_area_grid grid;
    std::int32_t nedges = -1;  // -1: one pixel in a hundred
    std::int32_t fixed_threshold = 1;
    std::int32_t box_width = 25;
    std::int32_t box_height = 25;
    std::int32_t ndisplay = 5;
};

constexpr std::array<const char*, 19> usage_lines = {
    "[-y0 float: starting y_center (default = 0 )]",
    "[-y1 float: ending y_center (default = 1.0)]",
    "[-ny int  : # of y_center quantization cells (default=100)]",
    "[-x0 float: starting x_center (default = 0)]",
    "[-x1 float: ending x_center (default = 1.0)]",
    "[-nx int  : # of x_center quantization cells (default=100)]",
    "[-a0 float: starting area (default = 0 )]",
    "[-a1 float: ending area (default = 1.0)]",
    "[-na int  : # of area quantization cells (default=100)]",
    "[-e int   : # of edges for houghing (default=0.01*npixels)]",
    "[-t int (0...255) : threshold value of edge strength for houghing, only works with -e 0 (default=1.0)]",
    "[-Bw int: EDGE Pair Search Box Width (default = 25 pixels)]",
    "[-Bh int: EDGE Pair Search Box Height (default = 25 pixels)]",
    "[-m float: max eccentricity (default= infinity)]",
    "[-d int: number of center_area results to display (default= 5)]",
    "input image filename",
    "input gradient angle filename",
    "input gradient magnitude filename",
    "output result filename",
};

// Fills opt from the command line; returns the index of the first file
// argument, or ends the program for the usage text or an unknown option.
int parse_command_line(int argc, const char* const* argv, center_area_options& opt) {
    center_area_grid& g = opt.grid;
    const option_entry table[] = {
        {'y', '0', &g.y_center0},    {'y', '*', &g.y_center1},
        {'x', '0', &g.x_center0},    {'x', '*', &g.x_center1},
        {'a', '0', &g.area0},        {'a', '*', &g.area1},
        {'n', 'y', &g.ny},           {'n', 'x', &g.nx},
        {'n', 'a', &g.na},           {'B', 'h', &opt.box_height},
        {'B', '*', &opt.box_width},  {'d', '*', &opt.ndisplay},
        {'e', '*', &opt.nedges},     {'m', '*', &g.max_ecc},
        {'t', '*', &opt.fixed_threshold},
    };
    return parse_options_or_exit(argc, argv, table, usage_lines);
}

}  // namespace

int main(int argc, char** argv) {
    buffer_stderr();
    const report rep{stdout, stderr};
    center_area_options opt;
    const int first_file = parse_command_line(argc, argv, opt);
    const auto files = take_file_arguments(argc, argv, first_file, std::span(usage_lines).last(4));
    const std::string image_path = files[0], result_path = files[3];

    const gradient_pair gradients = load_gradient_pair(files[1], files[2], rep);
    const edge_threshold edges = select_edge_threshold(gradients.magnitude, gradients.picsize,
                                                       opt.nedges, opt.fixed_threshold, false, rep);

    const center_area_grid& g = opt.grid;
    std::vector<std::int32_t> grid = allocate_grid("vote grid", g.ny, g.nx, g.na);
    print_grid_lines(g, rep.err);

    const sweep_setup sweep = edge_pair_setup(gradients.angle, gradients.magnitude,
                                              gradients.angle_header.rows, gradients.angle_header.cols,
                                              edges.threshold, opt.box_width, opt.box_height);
    accum3(sweep, g, grid, rep.err);

    const max_cell best = find_max_cell(grid, g.ny, g.nx, g.na, rep);
    std::vector<std::int32_t> marks = allocate_grid("marking array", g.ny, g.nx, g.na);
    print_max_score(g, best, rep.err);
    find_local_maxima(grid, g.ny, g.nx, g.na, marks, rep);
    const std::vector<peak_record> records = gather_peaks(grid, marks, g.ny, g.nx, g.na);
    print_listing(g, records, rep.out);

    header image_header;
    std::vector<std::uint8_t> image = read_input_image(image_path, image_header, rep);
    const std::size_t shown = static_cast<std::size_t>(std::clamp<std::int64_t>(
        opt.ndisplay, 0, static_cast<std::int64_t>(records.size())));
    draw_records(g, std::span(records).first(shown), gradients.angle_header, image);
    // The report is complete before the result file is created, so that a
    // lost standard output leaves no result that looks complete.
    flush_stdout_or_die();
    write_pgm_or_die(result_path, image_header, image);
    return 0;
}
