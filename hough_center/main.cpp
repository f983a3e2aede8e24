// hough_center: finds ellipse centres. Every pair of strong edge points votes
// for the centres of the ellipses through both points tangent to their edges;
// the strongest cells of the centre grid are listed, marked with an X on the
// image and written to a centres list.

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "common/draw_x.h"
#include "common/gradient_input.h"
#include "common/grid.h"
#include "common/options.h"
#include "common/peaks.h"
#include "common/pgm.h"
#include "common/report.h"
#include "hough_center/accum2.h"

namespace {

// The settings of one run. The initial values stand for any option not given, because
// parse_command_line stores only through pointers to these fields.
struct center_options {
    center_grid grid;
    std::int32_t nedges = -1;  // -1: one pixel in a hundred
    // The usage text ties this to -e 0. Both values go to select_edge_threshold, which returns the
    // threshold the sweep uses.
    std::int32_t fixed_threshold = 1;
    std::int32_t box_width = 25;
    std::int32_t box_height = 25;
    std::int32_t ndisplay = 5;
};

// Twelve option lines, then the five file arguments. main passes the last five to
// take_file_arguments and reads files[0] to files[4] in this order, so a file line added or moved
// here needs the count and the indices there changed too.
constexpr std::array<const char*, 17> usage_lines = {
    "[-y0 float: starting y_center (default = 0 )]",
    "[-y1 float: ending y_center (default = 1.0)]",
    "[-ny int  : # of y_center quantization cells (default=100)]",
    "[-x0 float: starting x_center (default = 0)]",
    "[-x1 float: ending x_center (default = 1.0)]",
    "[-nx int  : # of x_center quantization cells (default=100)]",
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
    "output centers list filename",
};

// Fills opt from the command line; returns the index of the first file
// argument, or ends the program for the usage text or an unknown option.
int parse_command_line(int argc, const char* const* argv, center_options& opt) {
    // Each entry ties an option's letters to the address of the field it sets, a float or a 32-bit
    // integer, so opt must outlive the parse. The entry with a definite second letter stands
    // before the '*' entry of the same first letter, which serves the other spelling: '0' for -y0,
    // '*' for -y1.
    const option_entry table[] = {
        {'y', '0', &opt.grid.y_center0}, {'y', '*', &opt.grid.y_center1},
        {'x', '0', &opt.grid.x_center0}, {'x', '*', &opt.grid.x_center1},
        {'n', 'y', &opt.grid.ny_center}, {'n', 'x', &opt.grid.nx_center},
        {'B', 'h', &opt.box_height},     {'B', '*', &opt.box_width},
        {'d', '*', &opt.ndisplay},       {'e', '*', &opt.nedges},
        {'m', '*', &opt.grid.max_ecc},   {'t', '*', &opt.fixed_threshold},
    };
    return parse_options_or_exit(argc, argv, table, usage_lines);
}

void print_grid_lines(const center_grid& g, std::FILE* err) {
    // The printed step is the spacing of n points that include both ends of the range, by default
    // 1 / 99 = 0.010101. It is not the cell height of the votes, which divides by n and gives
    // 0.01. With n = 1 the float division by zero prints inf or nan.
    const float dy = (g.y_center1 - g.y_center0) / static_cast<float>(g.ny_center - 1);
    const float dx = (g.x_center1 - g.x_center0) / static_cast<float>(g.nx_center - 1);
    std::fprintf(err, "(y_center0,y_center1,ny_center,dy_center) = (%g,%g,%d,%g)\n",
                 static_cast<double>(g.y_center0), static_cast<double>(g.y_center1), g.ny_center,
                 static_cast<double>(dy));
    std::fprintf(err, "(x_center0,x_center1,nx_center,dx_center) = (%g,%g,%d,%g)\n",
                 static_cast<double>(g.x_center0), static_cast<double>(g.x_center1), g.nx_center,
                 static_cast<double>(dx));
}

void print_max_score(const center_grid& g, const max_cell& best, const report& rep) {
    // idx1 counts along y and idx2 along x, so the line labelled X-COORD shows the y_center value.
    std::fprintf(rep.err, "max score: X-COORD: %g\n",
                 max_cell_value(best.idx1, g.ny_center, g.y_center0, g.y_center1));
    std::fprintf(rep.err, "max score: Y_COORD: %g\n",
                 max_cell_value(best.idx2, g.nx_center, g.x_center0, g.x_center1));
}

void print_listing(const center_grid& g, std::span<const peak_record> records, const report& rep) {
    std::fprintf(rep.out, "top ten\n");
    // At most ten records, whatever -d says. The min is needed because first() must not be asked
    // for more elements than the span holds.
    for (const peak_record& r : records.first(std::min<std::size_t>(records.size(), 10)))
        std::fprintf(rep.out, "%f(%d)  %f(%d)  %d\n",
                     static_cast<double>(cell_value(r.idx1, g.ny_center, g.y_center0, g.y_center1)), r.idx1,
                     static_cast<double>(cell_value(r.idx2, g.nx_center, g.x_center0, g.x_center1)), r.idx2,
                     r.count);
}

// An X of grey 128 at each strongest centre, placed by the grid indices as
// fractions of the gradient images' size.
void mark_centers(const center_grid& g, std::span<const peak_record> records, const header& gradient,
                  std::span<std::uint8_t> image) {
    for (const peak_record& r : records) {
        // idx2 is the column index and scales with the image width; idx1 is the row index and
        // scales with the height.
        const auto x = mark_coordinate(r.idx2, g.nx_center, gradient.cols);
        const auto y = mark_coordinate(r.idx1, g.ny_center, gradient.rows);
        // A record for which either coordinate holds no value gets no X, but it still appears in
        // the centres list.
        if (x && y)
            draw_x(*x, *y, image, gradient.cols, 128);
    }
}

void write_centers_list(const std::string& path, const center_grid& g,
                        std::span<const peak_record> records) {
    unique_file f = open_or_die(path, "wb");
    // The count comes first, then one line per centre with x before y, the reverse of the listing
    // on standard output. With no records the file holds just the line "0".
    std::fprintf(f.get(), "%d\n", static_cast<int>(records.size()));
    for (const peak_record& r : records)
        std::fprintf(f.get(), "%f  %f\n",
                     static_cast<double>(cell_value(r.idx2, g.nx_center, g.x_center0, g.x_center1)),
                     static_cast<double>(cell_value(r.idx1, g.ny_center, g.y_center0, g.y_center1)));
    // Buffered text may reach the file only at the close, so f is handed over for a checked close
    // instead of being left to its destructor.
    close_output_or_die(std::move(f), path);
}

}  // namespace

int main(int argc, char** argv) {
    buffer_stderr();
    const report rep{stdout, stderr};
    center_options opt;
    const int first_file = parse_command_line(argc, argv, opt);
    const auto files = take_file_arguments(argc, argv, first_file, std::span(usage_lines).last(5));
    const std::string image_path = files[0], result_path = files[3], centers_path = files[4];

    const gradient_pair gradients = load_gradient_pair(files[1], files[2], rep);
    const edge_threshold edges = select_edge_threshold(gradients.magnitude, gradients.picsize,
                                                       opt.nedges, opt.fixed_threshold, true, rep);

    const center_grid& g = opt.grid;
    // The votes are added to what the cells hold, so they must start at 0.
    std::vector<std::int32_t> grid = allocate_grid("vote grid", g.ny_center, g.nx_center);
    print_grid_lines(g, rep.err);

    const sweep_setup sweep = edge_pair_setup(gradients.angle, gradients.magnitude,
                                              gradients.angle_header.rows, gradients.angle_header.cols,
                                              edges.threshold, opt.box_width, opt.box_height);
    accum2(sweep, g, grid, rep.err);

    // The largest cell is sought in the counts themselves, not among the local maxima, so the
    // score lines are printed even when no peak is found.
    const max_cell best = find_max_cell(grid, g.ny_center, g.nx_center, rep);
    // A second grid of the same shape: find_local_maxima fills it and gather_peaks reads it beside
    // the counts, so both must use the same ny and nx.
    std::vector<std::int32_t> marks = allocate_grid("marking array", g.ny_center, g.nx_center);
    print_max_score(g, best, rep);
    find_local_maxima(grid, g.ny_center, g.nx_center, marks, rep);
    const std::vector<peak_record> records = gather_peaks(grid, marks, g.ny_center, g.nx_center);
    print_listing(g, records, rep);

    header image_header;
    std::vector<std::uint8_t> image = read_input_image(image_path, image_header, rep);
    // Clamped as a signed 64-bit value before the cast, since a negative -d would otherwise become
    // a huge size. With 3 records, -d 5 gives 3 and -d -1 gives 0.
    const std::size_t shown = static_cast<std::size_t>(std::clamp<std::int64_t>(
        opt.ndisplay, 0, static_cast<std::int64_t>(records.size())));
    // A view into records, which must stay unchanged until the centres list is written.
    const std::span<const peak_record> strongest(records.data(), shown);
    mark_centers(g, strongest, gradients.angle_header, image);
    // The report is complete before any result file is created, so that a
    // lost standard output leaves no result that looks complete.
    flush_stdout_or_die();
    write_pgm_or_die(result_path, image_header, image);
    write_centers_list(centers_path, g, strongest);
    return 0;
}
