// hough_area_orient: finds the area and tilt of ellipses. Every pair of
// strong edge points votes for the area and major-axis angle of the ellipses
// through both points tangent to their edges, optionally only for ellipses
// centred near given centres; the strongest cells are listed and the whole
// grid is written, scaled to bytes, as a PGM image (the core file).

#include <array>
#include <cstdint>
#include <cstdio>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/pgm.h"
#include "ellipse_pairs/ellipse_pairs.h"
#include "hough_front/centers_list.h"
#include "hough_front/hough_options.h"
#include "hough_front/program_options.h"
#include "marks/score_image.h"

namespace {

constexpr std::array<const char*, 3> usage_orient_lines = {
    "[-o0 float: starting orientation angle (default = -PI/2 radians)]",
    "[-o1 float: ending orientation angle (default = PI/2 radians)]",
    "[-no int  : # of orientation quantization cells (default=100)]",
};
constexpr std::array<const char*, 4> usage_files = {
    "input gradient angle filename", "input gradient magnitude filename", "input centers filename",
    "output core filename"};
constexpr auto usage_lines = join_lines(
    usage_area_lines, usage_orient_lines, usage_pair_lines,
    std::array<const char*, 1>{"[-c float: quality of distance information(default= infinity)]"},
    usage_files);

// The file arguments with and without -c: the centres list only with it.
constexpr std::array<const char*, 3> files_without_centers = {usage_files[0], usage_files[1],
                                                              usage_files[3]};

// The options and the file arguments of the command line (the centres
// list only with -c); ends the program for the usage text, an unknown
// option or a wrong number of files.
area_orient_options read_command_line(int argc, const char* const* argv) {
    area_orient_options opt;
    const int first = parse_options_or_exit(argc, argv, area_orient_option_table(opt), usage_lines);
    opt.files = opt.grid.center_filter
                    ? take_file_arguments(argc, argv, first, usage_files)
                    : take_file_arguments(argc, argv, first, files_without_centers);
    return opt;
}

// One byte per grid cell; the grid's own allocation has already checked the
// cell count.
std::vector<std::uint8_t> allocate_score_image(const ellipse_pairs::area_orient_grid& g) {
    try {
        return std::vector<std::uint8_t>(static_cast<std::size_t>(g.area.cells) *
                                         static_cast<std::size_t>(g.orientation.cells));
    } catch (const std::bad_alloc&) {
        error("can't allocate score image of " + std::to_string(g.area.cells) + " x " +
              std::to_string(g.orientation.cells) + " bytes");
    }
}

}  // namespace

// The large allocations end a run themselves, naming what they could not
// get; any other allocation that fails ends it here, on the same fatal path.
int main(int argc, char** argv) try {
    const report rep = program_report();
    const area_orient_options opt = read_command_line(argc, argv);
    const ellipse_pairs::area_orient_grid& g = opt.grid;
    const std::string core_path = opt.files.back();

    hough_inputs in;
    in.gradients = load_gradient_pair(opt.files[0], opt.files[1], rep);
    center_collection centers;
    if (g.center_filter) {
        centers = read_centers_or_die(opt.files[2]);
        print_centers(centers, rep.out);
    }
    in.threshold = choose_run_threshold(in.gradients, opt.pairs, false, rep);

    const report_axis axes[] = {area_axis(g.area, "AREA"),
                                {"orient0,orient1,norient,dorient", "ORIENT", g.orientation}};
    std::vector<std::uint8_t> score;
    const vote_phase votes =
        run_vote_phase(axes, "top ten", 10, rep, [&](std::span<std::int32_t> grid) {
            score = allocate_score_image(g);
            ellipse_pairs::accumulate_area_orient(in.view(), in.threshold, g, centers.centers,
                                                  opt.pairs, grid, rep.err);
        });
    fill_score_image(votes.grid, votes.peaks.best.count, score);
    std::fprintf(rep.out, "outfile:%s\n", core_path.c_str());

    // Standard output is checked first, so that a run whose report was lost
    // leaves no core file that looks complete.
    flush_stdout_or_die();
    write_pgm_or_die(core_path, {g.area.cells, g.orientation.cells}, score);
    return 0;
} catch (const std::bad_alloc&) {
    error("can't allocate memory");
}
