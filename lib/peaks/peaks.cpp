/*
 * Scans a flat vote grid, in two or three dimensions, for its largest cell and its local maxima,
 * and lists the marked cells by falling count. The public overloads pack their sizes into a shape
 * and pass it to one shared routine per task. find_local_maxima fills the marks that gather_peaks
 * reads, so it has to run first and with the same sizes. The last two functions turn a grid index
 * into a position in a value range, each by its own formula.
 */
#include "peaks/peaks.h"

#include <algorithm>

#include "common/report.h"

namespace {

// Interior cells are those with every index in 1 .. size - 2. A 2-D grid is
// handled as a 3-D one whose third axis has one cell and no neighbours.
struct shape {
    std::int32_t s1, s2, s3;
    bool three_d;
};

template <class Visit>
void for_each_interior(const shape& g, Visit visit) {
    // The third axis of a 2-D grid has one cell, so the interior rule would leave nothing to
    // visit; k = 0 is taken instead. A first or second axis shorter than 3 cells gives no visits
    // at all.
    const std::int32_t k_lo = g.three_d ? 1 : 0;
    const std::int32_t k_hi = g.three_d ? g.s3 - 1 : 1;
    for (std::int32_t i = 1; i < g.s1 - 1; ++i)
        for (std::int32_t j = 1; j < g.s2 - 1; ++j)
            for (std::int32_t k = k_lo; k < k_hi; ++k)
                visit(i, j, k, (static_cast<std::int64_t>(i) * g.s2 + j) * g.s3 + k);
}

max_cell find_max(std::span<const std::int32_t> grid, const shape& g, std::FILE* err) {
    max_cell best;
    for (std::size_t flat = 0; flat < grid.size(); ++flat) {
        // The strict comparison keeps the lowest flat index among equal counts. As best.count
        // starts at 0, a grid without positive counts leaves found false. Border cells take part
        // here, unlike in the search for local maxima.
        if (grid[flat] > best.count) {
            best.count = grid[flat];
            best.found = true;
            if (g.three_d)
                convert_indx(static_cast<std::int32_t>(flat), best.idx1, best.idx2, g.s2, best.idx3,
                             g.s3);
            else
                convert_indx(static_cast<std::int32_t>(flat), best.idx1, best.idx2, g.s2);
        }
    }
    report_printf(err, "Max counts in score: %d\n", best.count);
    return best;
}

std::int32_t local_maxima(std::span<const std::int32_t> grid, const shape& g,
                          std::span<std::int32_t> marks, std::FILE* err) {
    const int neighbours = g.three_d ? 26 : 8;
    // Steps in the flat index for one cell along the first and second axis: with s2 = 5 and s3 = 4
    // they are 20 and 4. In 2-D, s3 is 1, which gives s2 and 1.
    const std::int64_t di = static_cast<std::int64_t>(g.s2) * g.s3;
    const std::int64_t dj = g.s3;
    const std::int32_t dk_span = g.three_d ? 1 : 0;
    std::int32_t found = 0;
    // The neighbour reads below have no bounds check; they stay inside the grid because only
    // interior cells are visited.
    for_each_interior(g, [&](std::int32_t, std::int32_t, std::int32_t, std::int64_t flat) {
        const std::int32_t v = grid[static_cast<std::size_t>(flat)];
        // In 2-D a cell needs ge = 8 and gt of at least 7. Two equal cells side by side above
        // their surroundings are therefore both marked, while a cell with two equal neighbours, as
        // in a flat area, is not.
        int ge = 0;
        int gt = 0;
        for (int a = -1; a <= 1; ++a)
            for (int b = -1; b <= 1; ++b)
                for (int c = -dk_span; c <= dk_span; ++c) {
                    if (a == 0 && b == 0 && c == 0)
                        continue;
                    const std::int32_t n =
                        grid[static_cast<std::size_t>(flat + a * di + b * dj + c)];
                    ge += v >= n;
                    gt += v > n;
                }
        // At least as high as every neighbour, and tied with at most one.
        if (ge == neighbours && gt > neighbours - 2) {
            marks[static_cast<std::size_t>(flat)] = 1;
            ++found;
        }
    });
    report_printf(err, "The number of local maxima: %d\n", found);
    return found;
}

std::vector<peak_record> gather(std::span<const std::int32_t> grid,
                                std::span<const std::int32_t> marks, const shape& g) {
    std::vector<peak_record> records;
    for_each_interior(g, [&](std::int32_t i, std::int32_t j, std::int32_t k, std::int64_t flat) {
        if (marks[static_cast<std::size_t>(flat)] == 1)
            records.push_back({i, j, g.three_d ? k : 0, grid[static_cast<std::size_t>(flat)]});
    });
    // The comparison looks at counts alone. Ties keep their flat-index order because the records
    // were gathered in that order and the sort is stable.
    std::stable_sort(records.begin(), records.end(),
                     [](const peak_record& a, const peak_record& b) { return cellcmpr(a, b) < 0; });
    return records;
}

}  // namespace

void convert_indx(std::int32_t flat, std::int32_t& first, std::int32_t& second, std::int32_t s2) {
    second = flat % s2;
    first = (flat - second) / s2;
}

void convert_indx(std::int32_t flat, std::int32_t& first, std::int32_t& second, std::int32_t s2,
                  std::int32_t& third, std::int32_t s3) {
    // Peels off the fastest-running axis first. With s2 = 5 and s3 = 4, flat 47 gives third 3,
    // then 11 mod 5 = 1 for second and (11 - 1) / 5 = 2 for first.
    third = flat % s3;
    second = ((flat - third) / s3) % s2;
    first = (((flat - third) / s3) - second) / s2;
}

max_cell find_max_cell(std::span<const std::int32_t> grid, std::int32_t s1, std::int32_t s2,
                       std::FILE* err) {
    return find_max(grid, {s1, s2, 1, false}, err);
}

max_cell find_max_cell(std::span<const std::int32_t> grid, std::int32_t s1, std::int32_t s2,
                       std::int32_t s3, std::FILE* err) {
    return find_max(grid, {s1, s2, s3, true}, err);
}

std::int32_t find_local_maxima(std::span<const std::int32_t> grid, std::int32_t s1, std::int32_t s2,
                               std::span<std::int32_t> marks, std::FILE* err) {
    return local_maxima(grid, {s1, s2, 1, false}, marks, err);
}

std::int32_t find_local_maxima(std::span<const std::int32_t> grid, std::int32_t s1, std::int32_t s2,
                               std::int32_t s3, std::span<std::int32_t> marks, std::FILE* err) {
    return local_maxima(grid, {s1, s2, s3, true}, marks, err);
}

int sgn(std::int32_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int cellcmpr(const peak_record& a, const peak_record& b) {
    // Counts are never negative, so the difference cannot overflow.
    return sgn(b.count - a.count);
}

std::vector<peak_record> gather_peaks(std::span<const std::int32_t> grid,
                                      std::span<const std::int32_t> marks, std::int32_t s1,
                                      std::int32_t s2) {
    return gather(grid, marks, {s1, s2, 1, false});
}

std::vector<peak_record> gather_peaks(std::span<const std::int32_t> grid,
                                      std::span<const std::int32_t> marks, std::int32_t s1,
                                      std::int32_t s2, std::int32_t s3) {
    return gather(grid, marks, {s1, s2, s3, true});
}

// Sits half a step below cell_value for the same index: with n = 5, lo = 0 and hi = 8, index 3
// gives 2.5 * 8 / 4 = 5 here and 6 there. Both divide by n - 1, so n must be at least 2.
double max_cell_value(std::int32_t index, std::int32_t n, float lo, float hi) {
    const float range = hi - lo;
    return static_cast<double>(lo) +
           ((static_cast<double>(static_cast<float>(index)) - 0.5) * static_cast<double>(range)) /
               static_cast<double>(static_cast<float>(n - 1));
}

float cell_value(std::int32_t index, std::int32_t n, float lo, float hi) {
    return (static_cast<float>(index) / static_cast<float>(n - 1)) * (hi - lo) + lo;
}
