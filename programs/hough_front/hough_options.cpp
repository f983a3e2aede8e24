/*
 * Supplies the option entries, report axes and start-up steps that the Hough programs have in
 * common. Each entry holds a pointer into the caller's record, so parsing writes straight into the
 * settings that the sweep later reads. A run first obtains its report, then loads the gradient
 * pair and chooses the threshold on it, and finally marks the leading peak records.
 */
#include "hough_front/hough_options.h"

#include <cerrno>
#include <cstring>

// Entries are matched in order, so 'h' must stand before '*' under 'B'; the other way round -Bh
// would set the width.
std::array<option_entry, 4> pair_option_entries(ellipse_pairs::pair_search& p) {
    return {{
        {'e', '*', &p.edge_count},
        {'t', '*', &p.threshold},
        {'B', 'h', &p.box_height},
        {'B', '*', &p.box_width},
    }};
}

// The '0' entry precedes '*' for each axis, so -y0 sets the start while -y1 falls through to the
// end.
std::array<option_entry, 6> center_axis_entries(ellipse_pairs::axis& y, ellipse_pairs::axis& x) {
    return {{
        {'y', '0', &y.start},
        {'y', '*', &y.end},
        {'n', 'y', &y.cells},
        {'x', '0', &x.start},
        {'x', '*', &x.end},
        {'n', 'x', &x.cells},
    }};
}

std::array<option_entry, 3> area_axis_entries(ellipse_pairs::axis& area) {
    return {{{'a', '0', &area.start}, {'a', '*', &area.end}, {'n', 'a', &area.cells}}};
}

report_axis y_center_axis(const ellipse_pairs::axis& y) {
    return {"y_center0,y_center1,ny_center,dy_center", "X-COORD", y};
}

report_axis x_center_axis(const ellipse_pairs::axis& x) {
    return {"x_center0,x_center1,nx_center,dx_center", "Y_COORD", x};
}

report_axis area_axis(const ellipse_pairs::axis& area, const char* max_label) {
    return {"area0,area1,narea,darea", max_label, area};
}

// The streams are checked before stderr gets its buffer and before either is handed out for
// reporting.
report program_report() {
    if (!guard_standard_streams())
        error(std::string("can't write standard output: ") + std::strerror(EBADF));
    buffer_stderr();
    return {stdout, stderr};
}

// The view borrows both rasters, so this object must outlive it. One header serves for both
// because loading refused a pair of unequal size.
ellipse_pairs::gradient_view hough_inputs::view() const {
    const header& h = gradients.angle_header;
    return {{gradients.angle.data(), h.rows, h.cols}, {gradients.magnitude.data(), h.rows, h.cols}};
}

std::int32_t choose_run_threshold(const gradient_pair& gradients,
                                  const ellipse_pairs::pair_search& p, bool print_nedges,
                                  const report& rep) {
    return select_edge_threshold(gradients.magnitude, gradients.picsize, p.edge_count, p.threshold,
                                 print_nedges, rep)
        .threshold;
}

hough_inputs load_hough_inputs(const std::string& angle_path, const std::string& mag_path,
                               const ellipse_pairs::pair_search& p, bool print_nedges,
                               const report& rep) {
    hough_inputs in;
    in.gradients = load_gradient_pair(angle_path, mag_path, rep);
    in.threshold = choose_run_threshold(in.gradients, p, print_nedges, rep);
    return in;
}

// With 3 records, an ndisplay of 5 gives 3 and -1 gives 0. The result points into records and
// copies nothing, so the records must stay alive while it is used.
std::span<const peak_record> strongest(std::span<const peak_record> records,
                                       std::int32_t ndisplay) {
    const std::size_t shown = static_cast<std::size_t>(
        std::clamp<std::int64_t>(ndisplay, 0, static_cast<std::int64_t>(records.size())));
    return records.first(shown);
}
