// hough_area_orient: finds the area and tilt of ellipses. Every pair of
// strong edge points votes for the area and major-axis angle of the ellipses
// through both points tangent to their edges, optionally only for ellipses
// centred near given centres; the strongest cells are listed and the whole
// grid is written, scaled to bytes, as a PGM image (the core file).

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "common/gradient_input.h"
#include "common/grid.h"
#include "common/options.h"
#include "common/peaks.h"
#include "common/pgm.h"
#include "common/report.h"
#include "hough_area_orient/accum2.h"
#include "hough_area_orient/centers_file.h"
#include "hough_area_orient/score_image.h"

namespace {

struct area_orient_options {
    area_orient_grid grid;
    std::int32_t nedges = -1;  // -1: one pixel in a hundred
    std::int32_t fixed_threshold = 1;
    std::int32_t box_width = 25;
    std::int32_t box_height = 25;
};

constexpr std::array<const char*, 16> usage_lines = {
    "[-a0 float: starting area (default = 0 )]",
    "[-a1 float: ending area (default = 1.0)]",
    "[-na int  : # of area quantization cells (default=100)]",
    "[-o0 float: starting orientation angle (default = -PI/2 radians)]",
    "[-o1 float: ending orientation angle (default = PI/2 radians)]",
    "[-no int  : # of orientation quantization cells (default=100)]",
    "[-e int   : # of edges for houghing (default=0.01*npixels)]",
    "[-t int (0...255) : threshold value of edge strength for houghing, only works with -e 0 (default=1.0)]",
    "[-Bw int: EDGE Pair Search Box Width (default = 25 pixels)]",
    "[-Bh int: EDGE Pair Search Box Height (default = 25 pixels)]",
    "[-m float: max eccentricity (default= infinity)]",
    "[-c float: quality of distance information(default= infinity)]",
    "input gradient angle filename",
    "input gradient magnitude filename",
    "input centers filename",
    "output core filename",
};

// The file arguments with and without -c: the centres list only with it.
constexpr std::array<const char*, 4> files_with_centers = {
    usage_lines[12], usage_lines[13], usage_lines[14], usage_lines[15]};
constexpr std::array<const char*, 3> files_without_centers = {
    usage_lines[12], usage_lines[13], usage_lines[15]};

// Fills opt from the command line; returns the index of the first file
// argument, or ends the program for the usage text or an unknown option.
int parse_command_line(int argc, const char* const* argv, area_orient_options& opt) {
    area_orient_grid& g = opt.grid;
    const option_entry table[] = {
        {'a', '0', &g.area0},   {'a', '*', &g.area1},
        {'o', '0', &g.orient0}, {'o', '*', &g.orient1},
        {'n', 'a', &g.narea},   {'n', 'o', &g.norient},
        {'B', 'h', &opt.box_height}, {'B', '*', &opt.box_width},
        {'e', '*', &opt.nedges},     {'t', '*', &opt.fixed_threshold},
        {'m', '*', &g.max_ecc, &g.eccentricity_filter},
        {'c', '*', &g.center_tolerance, &g.center_filter},
    };
    return parse_options_or_exit(argc, argv, table, usage_lines);
}

void print_setup_lines(const area_orient_grid& g, std::FILE* err) {
    const float darea = (g.area1 - g.area0) / static_cast<float>(g.narea - 1);
    const float dorient = (g.orient1 - g.orient0) / static_cast<float>(g.norient - 1);
    std::fprintf(err, "(area0,area1,narea,darea) = (%g,%g,%d,%g)\n", static_cast<double>(g.area0),
                 static_cast<double>(g.area1), g.narea, static_cast<double>(darea));
    std::fprintf(err, "(orient0,orient1,norient,dorient) = (%g,%g,%d,%g)\n",
                 static_cast<double>(g.orient0), static_cast<double>(g.orient1), g.norient,
                 static_cast<double>(dorient));
}

// With no vote anywhere find_max_cell finds no cell, and its indices 0 are
// shown: half a cell step below the start of each range.
void print_max_score(const area_orient_grid& g, const max_cell& best, const report& rep) {
    std::fprintf(rep.err, "max score: AREA: %g\n", max_cell_value(best.idx1, g.narea, g.area0, g.area1));
    std::fprintf(rep.err, "max score: ORIENT: %g\n",
                 max_cell_value(best.idx2, g.norient, g.orient0, g.orient1));
}

void print_listing(const area_orient_grid& g, std::span<const peak_record> records, const report& rep) {
    std::fprintf(rep.out, "top ten\n");
    for (const peak_record& r : records.first(std::min<std::size_t>(records.size(), 10)))
        std::fprintf(rep.out, "%f(%d)  %f(%d)  %d\n",
                     static_cast<double>(cell_value(r.idx1, g.narea, g.area0, g.area1)), r.idx1,
                     static_cast<double>(cell_value(r.idx2, g.norient, g.orient0, g.orient1)), r.idx2,
                     r.count);
}

// One byte per grid cell; the grid's own allocation has already checked the
// cell count.
std::vector<std::uint8_t> allocate_score_image(const area_orient_grid& g) {
    try {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(g.narea) *
                                         static_cast<std::size_t>(g.norient));
    } catch (const std::bad_alloc&) {
        error("can't allocate score image of " + std::to_string(g.narea) + " x " +
              std::to_string(g.norient) + " bytes");
    }
}

}  // namespace

int main(int argc, char** argv) {
    buffer_stderr();
    const report rep{stdout, stderr};
    area_orient_options opt;
    const int first_file = parse_command_line(argc, argv, opt);
    const area_orient_grid& g = opt.grid;
    const auto files = g.center_filter
                           ? take_file_arguments(argc, argv, first_file, files_with_centers)
                           : take_file_arguments(argc, argv, first_file, files_without_centers);
    const std::string core_path = files.back();

    const gradient_pair gradients = load_gradient_pair(files[0], files[1], rep);
    center_collection centers;
    if (g.center_filter) {
        centers = read_centers_or_die(files[2]);
        print_centers(centers, rep.out);
    }
    const edge_threshold edges = select_edge_threshold(gradients.magnitude, gradients.picsize,
                                                       opt.nedges, opt.fixed_threshold, false, rep);

    std::vector<std::int32_t> grid = allocate_grid("vote grid", g.narea, g.norient);
    std::vector<std::uint8_t> score = allocate_score_image(g);
    print_setup_lines(g, rep.err);

    const sweep_setup sweep = edge_pair_setup(gradients.angle, gradients.magnitude,
                                              gradients.angle_header.rows, gradients.angle_header.cols,
                                              edges.threshold, opt.box_width, opt.box_height);
    accum2(sweep, g, centers, grid, rep.err);

    const max_cell best = find_max_cell(grid, g.narea, g.norient, rep);
    fill_score_image(grid, best.count, score);
    print_max_score(g, best, rep);
    std::vector<std::int32_t> marks = allocate_grid("marking array", g.narea, g.norient);
    find_local_maxima(grid, g.narea, g.norient, marks, rep);
    const std::vector<peak_record> records = gather_peaks(grid, marks, g.narea, g.norient);
    print_listing(g, records, rep);
    std::fprintf(rep.out, "outfile:%s\n", core_path.c_str());

    // Standard output is checked first, so that a run whose report was lost
    // leaves no core file that looks complete.
    flush_stdout_or_die();
    header core_header;
    core_header.rows = g.narea;
    core_header.cols = g.norient;
    write_pgm_or_die(core_path, core_header, score);
    return 0;
}
