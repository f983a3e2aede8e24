/*
 * Makes zeroed vote grids after checking that their cells can be counted in 32 bits, so a caller
 * gets either a whole grid or an ending through error that names it.
 */
#include "common/grid.h"

#include <new>

#include "common/pgm.h"

grid_size check_grid_size(std::int32_t n1, std::int32_t n2, std::int32_t n3) {
    if (n1 < 1 || n2 < 1 || n3 < 1)
        return grid_size::too_small;
    // Each size is below 2^31, so the first product fits 63 bits and the
    // second is only formed once the first is known to be small.
    const std::int64_t cells = static_cast<std::int64_t>(n1) * n2;
    // 65536 x 32768 is 2147483648, one too many, and stops at the first test, before n3 can
    // multiply it.
    if (cells > max_cells || cells * n3 > max_cells)
        return grid_size::too_many_cells;
    return grid_size::ok;
}

std::vector<std::int32_t> allocate_grid(const std::string& what, std::int32_t n1, std::int32_t n2,
                                        std::int32_t n3) {
    std::string sizes = std::to_string(n1) + " x " + std::to_string(n2);
    if (n3 != 1)
        sizes += " x " + std::to_string(n3);
    switch (check_grid_size(n1, n2, n3)) {
        case grid_size::too_small:
            // There is no break here or in the next case, so error must not return.
            error(what + " of " + sizes + " cells: every size must be at least 1");
        case grid_size::too_many_cells:
            error(what + " of " + sizes + " cells: more than 2147483647 cells");
        case grid_size::ok:
            break;
    }
    const std::size_t cells =
        static_cast<std::size_t>(n1) * static_cast<std::size_t>(n2) * static_cast<std::size_t>(n3);
    try {
        return std::vector<std::int32_t>(cells, 0);
    } catch (const std::bad_alloc&) {
        error("can't allocate " + what + " of " + sizes + " cells");
    }
}
