/*
 * Finds the peaks of a filled vote grid and prints the report lines about them. report_peaks takes
 * the largest cell, prints its position, marks the local maxima and gathers them into records,
 * which a caller can pass to print_listing. The order of axes ties everything together, as axis k
 * is always paired with a record's index k.
 */
#include "peaks/peak_report.h"

#include <algorithm>
#include <new>
#include <string>

#include "common/pgm.h"

void print_axis_line(std::FILE* err, const char* names, const grid_axis& a) {
    report_printf(err, "(%s) = (%g,%g,%d,%g)\n", names, static_cast<double>(a.start),
                  static_cast<double>(a.end), a.cells, static_cast<double>(report_step(a)));
}

void print_setup_lines(std::FILE* err, std::span<const report_axis> axes) {
    for (const report_axis& a : axes)
        print_axis_line(err, a.setup_names, a.axis);
}

void print_max_score(std::FILE* err, std::span<const report_axis> axes, const max_cell& best) {
    const std::int32_t index[3] = {best.idx1, best.idx2, best.idx3};
    for (std::size_t k = 0; k < axes.size() && k < 3; ++k) {
        const grid_axis& a = axes[k].axis;
        report_printf(err, "max score: %s: %g\n", axes[k].max_label,
                      max_cell_value(index[k], a.cells, a.start, a.end));
    }
}

void print_listing(std::FILE* out, const char* title, std::span<const report_axis> axes,
                   std::span<const peak_record> records, std::size_t limit) {
    report_printf(out, "%s\n", title);
    // The smaller count is needed because first() is undefined beyond the span's size; 4 records
    // with limit 10 print 4 lines.
    for (const peak_record& r : records.first(std::min(records.size(), limit))) {
        const std::int32_t index[3] = {r.idx1, r.idx2, r.idx3};
        for (std::size_t k = 0; k < axes.size() && k < 3; ++k) {
            const grid_axis& a = axes[k].axis;
            // Uses cell_value where print_max_score uses max_cell_value, so the same cell may
            // print differently in the two places.
            report_printf(out, "%f(%d)  ",
                          static_cast<double>(cell_value(index[k], a.cells, a.start, a.end)),
                          index[k]);
        }
        report_printf(out, "%d\n", r.count);
    }
}

grid_peaks report_peaks(std::span<const std::int32_t> grid, std::span<const report_axis> axes,
                        std::FILE* err) {
    const bool three_d = axes.size() == 3;
    // A third size of 1 lets one allocation serve both cases.
    const std::int32_t s1 = axes[0].axis.cells, s2 = axes[1].axis.cells,
                       s3 = three_d ? axes[2].axis.cells : 1;
    grid_peaks p;
    p.best = three_d ? find_max_cell(grid, s1, s2, s3, err) : find_max_cell(grid, s1, s2, err);
    // Allocated before the max score lines, so those are not printed when memory runs out here.
    std::vector<std::int32_t> marks = allocate_grid("marking array", s1, s2, s3);
    print_max_score(err, axes, p.best);
    // The count is kept for the error message; the records carry their own size.
    const std::int32_t found = three_d ? find_local_maxima(grid, s1, s2, s3, marks, err)
                                       : find_local_maxima(grid, s1, s2, marks, err);
    try {
        p.records =
            three_d ? gather_peaks(grid, marks, s1, s2, s3) : gather_peaks(grid, marks, s1, s2);
    } catch (const std::bad_alloc&) {
        error("can't allocate the list of " + std::to_string(found) + " local maxima");
    }
    return p;
}
