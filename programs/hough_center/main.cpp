// hough_center: finds ellipse centres. Every pair of strong edge points votes
// for the centres of the ellipses through both points tangent to their edges;
// the strongest cells of the centre grid are listed, marked with an X on the
// image and written to a centres list.

#include <array>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "common/options.h"
#include "ellipse_pairs/ellipse_pairs.h"
#include "hough_front/centers_list.h"
#include "hough_front/hough_options.h"
#include "hough_front/program_options.h"
#include "marks/draw_x.h"

namespace {

constexpr std::array<const char*, 5> file_labels = {
    "input image filename", "input gradient angle filename", "input gradient magnitude filename",
    "output result filename", "output centers list filename"};
constexpr auto usage_lines =
    join_lines(usage_center_lines, usage_pair_lines, usage_marks_lines, file_labels);

// The options and the five file arguments of the command line; ends the
// program for the usage text, an unknown option or a wrong number of files.
center_options read_command_line(int argc, const char* const* argv) {
    center_options opt;
    const int first_file = parse_options_or_exit(argc, argv, center_option_table(opt), usage_lines);
    opt.files = take_file_arguments(argc, argv, first_file, file_labels);
    return opt;
}

// The listed values of each record's cell, x first, as the centres list
// holds them.
std::vector<center_point> record_centers(std::span<const peak_record> records,
                                         const ellipse_pairs::center_grid& g) {
    std::vector<center_point> centers;
    for (const peak_record& r : records)
        centers.push_back({cell_value(r.idx2, g.x.cells, g.x.start, g.x.end),
                           cell_value(r.idx1, g.y.cells, g.y.start, g.y.end)});
    return centers;
}

}  // namespace

// The large allocations end a run themselves, naming what they could not
// get; any other allocation that fails ends it here, on the same fatal path.
int main(int argc, char** argv) try {
    const report rep = program_report();
    const center_options opt = read_command_line(argc, argv);
    const hough_inputs in = load_hough_inputs(opt.files[1], opt.files[2], opt.pairs, true, rep);

    const report_axis axes[] = {y_center_axis(opt.grid.y), x_center_axis(opt.grid.x)};
    const vote_phase votes =
        run_vote_phase(axes, "top ten", 10, rep, [&](std::span<std::int32_t> grid) {
            ellipse_pairs::accumulate_centers(in.view(), in.threshold, opt.grid, opt.pairs, grid,
                                              rep.err);
        });

    const auto marked = strongest(votes.peaks.records, opt.ndisplay);
    write_marked_image(opt.files[0], opt.files[3], rep, [&](std::span<std::uint8_t> image) {
        draw_x_marks(marked, opt.grid.y.cells, opt.grid.x.cells, in.gradients.angle_header, image);
    });
    write_centers_list(opt.files[4], record_centers(marked, opt.grid));
    return 0;
} catch (const std::bad_alloc&) {
    error("can't allocate memory");
}
