/*
 * Formats a run's results as text: the set-up of the three axes, the position of the largest cell
 * and up to twenty peak records. Nothing is stored; positions are worked out from a cell index
 * together with the start, end and cell count of its axis.
 */
#include "hough_center_area/listing.h"

#include <algorithm>

namespace {

void print_axis_line(std::FILE* err, const char* names, float lo, float hi, std::int32_t n) {
    // This is the spacing of n points with both ends included, not the cell width used for voting:
    // 0 to 1 over 100 cells prints 0.010101, while a vote cell is 0.01 wide.
    const float step = (hi - lo) / static_cast<float>(n - 1);
    std::fprintf(err, "(%s) = (%g,%g,%d,%g)\n", names, static_cast<double>(lo),
                 static_cast<double>(hi), n, static_cast<double>(step));
}

}  // namespace

void print_grid_lines(const center_area_grid& g, std::FILE* err) {
    print_axis_line(err, "y_center0,y_center1,ny_center,dy_center", g.y_center0, g.y_center1, g.ny);
    print_axis_line(err, "x_center0,x_center1,nx_center,dx_center", g.x_center0, g.x_center1, g.nx);
    print_axis_line(err, "area0,area1,narea,darea", g.area0, g.area1, g.na);
}

void print_max_score(const center_area_grid& g, const max_cell& best, std::FILE* err) {
    std::fprintf(err, "max score: X-COORD: %g\n",
                 max_cell_value(best.idx1, g.ny, g.y_center0, g.y_center1));
    std::fprintf(err, "max score: Y_COORD: %g\n",
                 max_cell_value(best.idx2, g.nx, g.x_center0, g.x_center1));
    std::fprintf(err, "max score: AREA_COORD: %g\n",
                 max_cell_value(best.idx3, g.na, g.area0, g.area1));
}

void print_listing(const center_area_grid& g, std::span<const peak_record> records, std::FILE* out) {
    std::fprintf(out, "top twenty\n");
    // The bound keeps first() within the span, so 7 records give 7 lines. Records are taken in the
    // order given, without sorting.
    for (const peak_record& r : records.first(std::min<std::size_t>(records.size(), 20)))
        std::fprintf(out, "%f(%d)  %f(%d)  %f(%d)  %d\n",
                     static_cast<double>(cell_value(r.idx1, g.ny, g.y_center0, g.y_center1)), r.idx1,
                     static_cast<double>(cell_value(r.idx2, g.nx, g.x_center0, g.x_center1)), r.idx2,
                     static_cast<double>(cell_value(r.idx3, g.na, g.area0, g.area1)), r.idx3,
                     r.count);
}
