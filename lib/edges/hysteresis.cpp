#include "edges/hysteresis.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/report.h"

namespace {

std::size_t at(std::int32_t x, std::int32_t y, std::int32_t cols) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(cols) +
           static_cast<std::size_t>(x);
}

}  // namespace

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

namespace {

// The starts of columns x0 .. x0 + width - 1, in column order, into found:
// the block is read row after row and its starts counted into one bucket
// per column.
void block_starts(std::int32_t x0, std::int32_t width, std::int32_t high, std::int32_t cols,
                  std::int32_t rows, std::span<const std::uint8_t> strength,
                  std::vector<std::uint32_t>& by_row, std::vector<std::uint32_t>& found) {
    by_row.clear();
    std::uint32_t count[65] = {};
    for (std::int32_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = strength.data() + at(x0, y, cols);
        for (std::int32_t i = 0; i < width; ++i)
            if (row[i] >= high) {
                by_row.push_back(static_cast<std::uint32_t>(at(x0 + i, y, cols)));
                ++count[i + 1];
            }
    }
    for (int i = 1; i <= 64; ++i)
        count[i] += count[i - 1];
    found.resize(by_row.size());
    for (const std::uint32_t p : by_row) {
        const auto column = static_cast<std::int32_t>(p % static_cast<std::uint32_t>(cols)) - x0;
        found[count[column]++] = p;
    }
}

// While tracking, an edge byte holds one of three states; the strengths of
// the visited pixels replace them at the end.
constexpr std::uint8_t not_weak = 0;  // strength below low
constexpr std::uint8_t weak = 1;      // strength at least low, not visited
constexpr std::uint8_t visited = 2;

// Both passes run over unaliased arrays, so that the compiler vectorises them.
void mark_weak(std::int32_t low, std::span<std::uint8_t> edge,
               std::span<const std::uint8_t> strength) {
    const auto l = static_cast<std::uint8_t>(low);
    std::uint8_t* __restrict e = edge.data();
    const std::uint8_t* __restrict s = strength.data();
    for (std::size_t i = 0; i < edge.size(); ++i)
        e[i] = static_cast<std::uint8_t>(s[i] >= l ? weak : not_weak);
}

void visited_to_strength(std::span<std::uint8_t> edge, std::span<const std::uint8_t> strength) {
    std::uint8_t* __restrict e = edge.data();
    const std::uint8_t* __restrict s = strength.data();
    for (std::size_t i = 0; i < edge.size(); ++i)
        e[i] = static_cast<std::uint8_t>(s[i] & -static_cast<int>(e[i] == visited));
}

// follow() on the three-state edge bytes: from pixel p = (x, y), which is
// weak, to the first weak neighbour and on, marking each pixel visited.
void walk(std::int32_t x, std::int32_t y, std::int32_t cols, std::int32_t rows, std::uint8_t* e) {
    const std::ptrdiff_t w = cols;
    const std::ptrdiff_t offset[8] = {-w - 1, -1, w - 1, -w, w, -w + 1, 1, w + 1};
    constexpr std::int32_t step_x[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    constexpr std::int32_t step_y[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    std::ptrdiff_t p = static_cast<std::ptrdiff_t>(at(x, y, cols));
    for (;;) {
        e[p] = visited;
        if (x >= 1 && x + 1 < cols && y >= 1 && y + 1 < rows) {
            // Bit k set when neighbour k + 1 is weak, the only state with
            // bit 0 set; byte loads, since a wider load would overlap the
            // byte just stored and wait for it.
            std::uint32_t next = 0;
            for (int k = 0; k < 8; ++k)
                next |= static_cast<std::uint32_t>(e[p + offset[k]] & 1) << k;
            if (next == 0)
                return;
            const int k = __builtin_ctz(next);
            p += offset[k];
            x += step_x[k];
            y += step_y[k];
            continue;
        }
        const std::int32_t x0 = std::max(x - 1, 0);
        const std::int32_t x1 = std::min(x + 1, cols - 1);
        const std::int32_t y0 = std::max(y - 1, 0);
        const std::int32_t y1 = std::min(y + 1, rows - 1);
        bool moved = false;
        for (std::int32_t nx = x0; nx <= x1 && !moved; ++nx)
            for (std::int32_t ny = y0; ny <= y1; ++ny)
                if (e[at(nx, ny, cols)] == weak) {
                    x = nx;
                    y = ny;
                    moved = true;
                    break;
                }
        if (!moved)
            return;
        p = static_cast<std::ptrdiff_t>(at(x, y, cols));
    }
}

void walk_all(std::int32_t cols, std::int32_t rows, std::span<std::uint8_t> edge,
              std::span<const std::uint32_t> starts) {
    const auto ucols = static_cast<std::uint32_t>(cols);
    for (const std::uint32_t p : starts)
        if (edge[p] == weak)
            walk(static_cast<std::int32_t>(p % ucols), static_cast<std::int32_t>(p / ucols), cols,
                 rows, edge.data());
}

}  // namespace

void thresholding_tracker(std::int32_t high, std::int32_t low, std::int32_t cols, std::int32_t rows,
                          std::span<std::uint8_t> edge, std::span<const std::uint8_t> strength,
                          std::span<const std::uint8_t> /*orientation*/, std::FILE* report) {
    report_printf(report, "thresholding_tracker: tracking edges, high=%d, low=%d\n", high, low);
    mark_weak(low, edge, strength);
    std::vector<std::uint32_t> by_row, found;
    for (std::int32_t x0 = 0; x0 < cols; x0 += 64) {
        block_starts(x0, std::min(64, cols - x0), high, cols, rows, strength, by_row, found);
        walk_all(cols, rows, edge, found);
    }
    visited_to_strength(edge, strength);
}

void track_from_starts(std::int32_t high, std::int32_t low, std::int32_t cols, std::int32_t rows,
                       std::span<std::uint8_t> edge, std::span<const std::uint8_t> strength,
                       std::span<const std::uint32_t> starts, std::FILE* report) {
    report_printf(report, "thresholding_tracker: tracking edges, high=%d, low=%d\n", high, low);
    mark_weak(low, edge, strength);
    walk_all(cols, rows, edge, starts);
    visited_to_strength(edge, strength);
}
