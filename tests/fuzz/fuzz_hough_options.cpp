// Any argument vector as the command line of a Hough program (file names
// aside: nothing is opened). Input: one byte choosing the program
// (hough_center, hough_area_orient, hough_center_area), then the arguments
// after argv[0], separated by NUL bytes.
//
// The scan must end at a file argument, at the usage request, or at the
// option it refused; the grid it leaves must be judged as a plain count
// judges it; and the values it read then go where a run takes them: the
// edge threshold over a small image, the report lines of each axis, and
// the marks of records at the grid's corners on a small image.

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/grid.h"
#include "hough_front/hough_options.h"
#include "hough_front/program_options.h"
#include "marks/draw_circle.h"
#include "marks/draw_x.h"
#include "tests/fuzz/fuzz_input.h"
#include "votes/area_orient_votes.h"
#include "votes/edge_threshold.h"

namespace {

void check_scan(const option_parse& p, const fuzz_arguments& args) {
    const int argc = args.argc();
    const char* const* argv = args.argv();
    switch (p.result) {
        case option_parse::outcome::files:
            require(p.first_file >= 1 && p.first_file <= argc, "first file within the arguments");
            require(p.first_file == argc || argv[p.first_file][0] != '-',
                    "the scan stops only at a word that is no option");
            break;
        case option_parse::outcome::unknown_flag: {
            bool listed = false;
            for (int i = 1; i < argc; ++i)
                listed = listed || p.bad_option == argv[i];
            require(listed && p.bad_option[0] == '-', "the refused option is an argument");
            break;
        }
        case option_parse::outcome::usage:
            break;
    }
}

// check_grid_size against the plain product in 128 bits.
bool grid_fits(std::int32_t n1, std::int32_t n2, std::int32_t n3) {
    const grid_size verdict = check_grid_size(n1, n2, n3);
    const bool positive = n1 >= 1 && n2 >= 1 && n3 >= 1;
    const __int128 cells = static_cast<__int128>(n1) * n2 * n3;
    const grid_size plain = !positive           ? grid_size::too_small
                            : cells > max_cells ? grid_size::too_many_cells
                                                : grid_size::ok;
    require(verdict == plain, "check_grid_size agrees with the plain count");
    return verdict == grid_size::ok;
}

// The edge threshold of the pair search over a 6 x 7 magnitude image.
void choose_threshold(const ellipse_pairs::pair_search& p, std::FILE* sink) {
    std::array<std::uint8_t, 42> magnitude{};
    for (std::size_t i = 0; i < magnitude.size(); ++i)
        magnitude[i] = static_cast<std::uint8_t>(i * 37);
    const auto t = choose_edge_threshold(magnitude, 42, p.edge_count, p.threshold);
    const std::int32_t wanted = p.edge_count == -1 ? default_edge_count(42) : p.edge_count;
    require(t.has_value() == (wanted >= -1 && wanted <= 41), "edge counts 1 to 41 have a rank");
    if (t && t->ranked)
        require(t->threshold >= 1 && t->threshold <= 255, "a ranked threshold is a strength");
    std::fprintf(sink, "%d\n", t ? t->threshold : -1);
}

// Records at the corners and the middle of the grid, strongest first.
std::vector<peak_record> corner_records(std::int32_t n1, std::int32_t n2, std::int32_t n3) {
    std::vector<peak_record> r;
    for (const std::int32_t f : {0, 1, 2})
        r.push_back({f == 0   ? 0
                     : f == 1 ? n1 - 1
                              : n1 / 2,
                     f == 0   ? 0
                     : f == 1 ? n2 - 1
                              : n2 / 2,
                     f == 0   ? 0
                     : f == 1 ? n3 - 1
                              : n3 / 2,
                     100 - f});
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_bytes in(data, size);
    const int program = in.below(3);
    const fuzz_arguments args("hough", in.rest());
    std::FILE* sink = std::fopen("/dev/null", "w");
    header image{9, 11};
    std::vector<std::uint8_t> pixels(99, 7);
    if (program == 0) {
        center_options opt;
        const option_parse p = parse_options(args.argc(), args.argv(), center_option_table(opt));
        check_scan(p, args);
        const auto& g = opt.grid;
        if (grid_fits(g.y.cells, g.x.cells, 1)) {
            const report_axis axes[] = {y_center_axis(g.y), x_center_axis(g.x)};
            print_setup_lines(sink, axes);
            const auto records = corner_records(g.y.cells, g.x.cells, 1);
            print_listing(sink, "top ten", axes, records, 10);
            draw_x_marks(strongest(records, opt.ndisplay), g.y.cells, g.x.cells, image, pixels);
        }
        choose_threshold(opt.pairs, sink);
    } else if (program == 1) {
        area_orient_options opt;
        const option_parse p =
            parse_options(args.argc(), args.argv(), area_orient_option_table(opt));
        check_scan(p, args);
        const auto& g = opt.grid;
        if (grid_fits(g.area.cells, g.orientation.cells, 1)) {
            const report_axis axes[] = {area_axis(g.area, "AREA"),
                                        {"orient", "ORIENT", g.orientation}};
            print_setup_lines(sink, axes);
            print_listing(sink, "top ten", axes,
                          corner_records(g.area.cells, g.orientation.cells, 1), 10);
        }
        const ellipse_pairs::center_point centers[] = {{0.5f, 0.5f}};
        std::fprintf(sink, "%d\n",
                     static_cast<int>(area_orient_votes::near_a_center(0.5f, 0.25f, centers,
                                                                       g.center_distance)));
        choose_threshold(opt.pairs, sink);
    } else {
        center_area_options opt;
        const option_parse p =
            parse_options(args.argc(), args.argv(), center_area_option_table(opt));
        check_scan(p, args);
        const auto& g = opt.grid;
        if (grid_fits(g.y.cells, g.x.cells, g.area.cells)) {
            const report_axis axes[] = {y_center_axis(g.y), x_center_axis(g.x),
                                        area_axis(g.area, "AREA_COORD")};
            print_setup_lines(sink, axes);
            const auto records = corner_records(g.y.cells, g.x.cells, g.area.cells);
            print_listing(sink, "top twenty", axes, records, 20);
            draw_x_and_circles(strongest(records, opt.ndisplay), g.y, g.x, g.area, image, pixels);
        }
        choose_threshold(opt.pairs, sink);
    }
    std::fclose(sink);
    return 0;
}
