/*
 * Builds each program's option table by joining the shared groups of entries with the program's
 * own. The entries point into the options record passed in, so parsing with the table fills that
 * record directly. Tables are searched in order, which matters where a '*' entry shares its first
 * letter with a more specific one.
 */
#include "hough_front/program_options.h"

#include "hough_front/hough_options.h"

namespace {

template <std::size_t N>
void append(std::vector<option_entry>& table, const std::array<option_entry, N>& entries) {
    table.insert(table.end(), entries.begin(), entries.end());
}

}  // namespace

std::vector<option_entry> center_option_table(center_options& opt) {
    std::vector<option_entry> table;
    append(table, center_axis_entries(opt.grid.y, opt.grid.x));
    table.push_back({'d', '*', &opt.ndisplay});
    table.push_back({'m', '*', &opt.grid.max_ratio});
    append(table, pair_option_entries(opt.pairs));
    return table;
}

// -m and -c carry a second pointer, the flag that switches the filter on when the option is given;
// in the other two tables -m sets only the ratio.
std::vector<option_entry> area_orient_option_table(area_orient_options& opt) {
    ellipse_pairs::area_orient_grid& g = opt.grid;
    std::vector<option_entry> table;
    append(table, area_axis_entries(g.area));
    table.push_back({'o', '0', &g.orientation.start});
    table.push_back({'o', '*', &g.orientation.end});
    table.push_back({'n', 'o', &g.orientation.cells});
    table.push_back({'m', '*', &g.max_ratio, &g.ratio_filter});
    table.push_back({'c', '*', &g.center_distance, &g.center_filter});
    append(table, pair_option_entries(opt.pairs));
    return table;
}

// The -ny, -nx and -na entries differ in their third character and have no '*' rival, so the
// centre and area groups could stand in either order.
std::vector<option_entry> center_area_option_table(center_area_options& opt) {
    ellipse_pairs::center_area_grid& g = opt.grid;
    std::vector<option_entry> table;
    append(table, center_axis_entries(g.y, g.x));
    append(table, area_axis_entries(g.area));
    table.push_back({'d', '*', &opt.ndisplay});
    table.push_back({'m', '*', &g.max_ratio});
    append(table, pair_option_entries(opt.pairs));
    return table;
}
