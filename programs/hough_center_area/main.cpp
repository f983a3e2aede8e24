// hough_center_area: finds ellipses by centre and area together. Every pair of
// strong edge points votes in a three-dimensional grid over (y_center,
// x_center, area) for the ellipses through both points tangent to their
// edges; the strongest cells are listed and drawn on the image as an X with a
// circle of the cell's area.

#include <array>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "common/options.h"
#include "ellipse_pairs/ellipse_pairs.h"
#include "hough_front/hough_options.h"
#include "hough_front/program_options.h"
#include "marks/draw_circle.h"

namespace {

constexpr std::array<const char*, 4> file_labels = {
    "input image filename", "input gradient angle filename", "input gradient magnitude filename",
    "output result filename"};
constexpr auto usage_lines = join_lines(usage_center_lines, usage_area_lines, usage_pair_lines,
                                        usage_marks_lines, file_labels);

// The options and the four file arguments of the command line; ends the
// program for the usage text, an unknown option or a wrong number of files.
center_area_options read_command_line(int argc, const char* const* argv) {
    center_area_options opt;
    const int first_file =
        parse_options_or_exit(argc, argv, center_area_option_table(opt), usage_lines);
    opt.files = take_file_arguments(argc, argv, first_file, file_labels);
    return opt;
}

}  // namespace

// The large allocations end a run themselves, naming what they could not
// get; any other allocation that fails ends it here, on the same fatal path.
int main(int argc, char** argv) try {
    const report rep = program_report();
    const center_area_options opt = read_command_line(argc, argv);
    const hough_inputs in = load_hough_inputs(opt.files[1], opt.files[2], opt.pairs, false, rep);
    const ellipse_pairs::center_area_grid& g = opt.grid;

    const report_axis axes[] = {y_center_axis(g.y), x_center_axis(g.x),
                                area_axis(g.area, "AREA_COORD")};
    const vote_phase votes =
        run_vote_phase(axes, "top twenty", 20, rep, [&](std::span<std::int32_t> grid) {
            ellipse_pairs::accumulate_center_area(in.view(), in.threshold, g, opt.pairs, grid,
                                                  rep.err);
        });

    write_marked_image(opt.files[0], opt.files[3], rep, [&](std::span<std::uint8_t> image) {
        draw_x_and_circles(strongest(votes.peaks.records, opt.ndisplay), g.y, g.x, g.area,
                           in.gradients.angle_header, image);
    });
    return 0;
} catch (const std::bad_alloc&) {
    error("can't allocate memory");
}
