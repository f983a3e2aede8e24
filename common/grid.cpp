/*
 * Builds a zero-filled grid of 32-bit integers as one flat vector, reporting bad sizes and failed
 * allocation through error.
 */
#include "common/grid.h"

#include <new>

#include "common/pgm.h"

std::vector<std::int32_t> allocate_grid(const std::string& what, std::int32_t n1, std::int32_t n2,
                                        std::int32_t n3) {
    std::string sizes = std::to_string(n1) + " x " + std::to_string(n2);
    if (n3 != 1)
        sizes += " x " + std::to_string(n3);
    if (n1 < 1 || n2 < 1 || n3 < 1)
        error(what + " of " + sizes + " cells: every size must be at least 1");
    const long long cells = static_cast<long long>(n1) * n2;
    // The two-factor product is tested first, so the product with n3 stays below 2^62 and cannot
    // overflow.
    if (cells > INT32_MAX || cells * n3 > INT32_MAX)
        error(what + " of " + sizes + " cells: more than 2147483647 cells");
    try {
        return std::vector<std::int32_t>(static_cast<std::size_t>(cells * n3), 0);
    } catch (const std::bad_alloc&) {
        error("can't allocate " + what + " of " + sizes + " cells");
    }
}
