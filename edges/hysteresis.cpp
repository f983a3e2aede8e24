/*
 * Grows edge chains from strong pixels through weaker ones. The tracker clears the edge map and
 * scans it column by column; each pixel reaching high starts a walk that copies strength bytes
 * into the map. That map doubles as the visited mark, so later walks stop at earlier chains.
 */
#include "edges/hysteresis.h"

#include <algorithm>
#include <cstddef>

#include "common/report.h"

namespace {

std::size_t at(std::int32_t x, std::int32_t y, std::int32_t cols) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) +
           static_cast<std::size_t>(x);
}

}  // namespace

// Follows one chain without branching and returns 1 at its dead end, or 0 when the start is
// already marked. With low at least 1, each step enters a pixel of nonzero strength, which is then
// marked and not entered again.
int follow(std::int32_t x, std::int32_t y, std::int32_t low, std::int32_t cols, std::int32_t rows,
           std::span<std::uint8_t> edge, std::span<const std::uint8_t> strength,
           std::span<const std::uint8_t> /*orientation*/) {
    if (edge[at(x, y, cols)] != 0)
        return 0;
    for (;;) {
        edge[at(x, y, cols)] = strength[at(x, y, cols)];
        const std::int32_t x0 = std::max(x - 1, 0);
        const std::int32_t x1 = std::min(x + 1, cols - 1);
        const std::int32_t y0 = std::max(y - 1, 0);
        const std::int32_t y1 = std::min(y + 1, rows - 1);
        bool moved = false;
        // Neighbours are tried west column first, north to south; x and y change only just before
        // both loops end.
        for (std::int32_t nx = x0; nx <= x1 && !moved; ++nx) {
            for (std::int32_t ny = y0; ny <= y1; ++ny) {
                if (nx == x && ny == y)
                    continue;
                const std::size_t q = at(nx, ny, cols);
                if (strength[q] >= low && edge[q] == 0) {
                    x = nx;
                    y = ny;
                    moved = true;
                    break;
                }
            }
        }
        if (!moved)
            return 1;
    }
}

void thresholding_tracker(std::int32_t high, std::int32_t low, std::int32_t cols, std::int32_t rows,
                          std::span<std::uint8_t> edge, std::span<const std::uint8_t> strength,
                          std::span<const std::uint8_t> orientation, std::FILE* report) {
    report_printf(report, "thresholding_tracker: tracking edges, high=%d, low=%d\n", high, low);
    std::fill(edge.begin(), edge.end(), std::uint8_t{0});
    for (std::int32_t x = 0; x < cols; ++x)
        for (std::int32_t y = 0; y < rows; ++y)
            if (strength[at(x, y, cols)] >= high)
                follow(x, y, low, cols, rows, edge, strength, orientation);
}
