// The peak search over any grid of two or three axes (1 to 12 cells each):
// the largest cell, the local maxima and their order must be those of a
// plain search, and every flat index must split into the indices it came
// from. Counts are never negative in a vote grid; small ranges of counts
// make ties, which decide both the maxima and their order.
//
// Input: the number of axes (byte: 2 or 3), the sizes (one byte each), the
// range of the counts (byte: below 16 means counts 0 to that byte, else any
// count from four bytes), then the counts in flat order.

#include <cstdint>
#include <vector>

#include "peaks/peaks.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_bytes in(data, size);
    const bool three_d = in.below(2) == 1;
    const int s1 = 1 + in.below(12), s2 = 1 + in.below(12), s3 = three_d ? 1 + in.below(12) : 1;
    const int range = in.take<std::uint8_t>();
    std::vector<std::int32_t> grid(static_cast<std::size_t>(s1 * s2 * s3));
    for (std::int32_t& v : grid)
        v = range < 16 ? in.take<std::uint8_t>() % (range + 1)
                       : static_cast<std::int32_t>(in.take<std::uint32_t>() & 0x7fffffffu);

    std::vector<std::int32_t> marks(grid.size(), 0);
    max_cell best;
    std::vector<peak_record> records;
    if (three_d) {
        best = find_max_cell(grid, s1, s2, s3, nullptr);
        find_local_maxima(grid, s1, s2, s3, marks, nullptr);
        records = gather_peaks(grid, marks, s1, s2, s3);
    } else {
        best = find_max_cell(grid, s1, s2, nullptr);
        find_local_maxima(grid, s1, s2, marks, nullptr);
        records = gather_peaks(grid, marks, s1, s2);
    }
    require(same_records(records, reference_peaks(grid, s1, s2, s3, three_d)),
            "the local maxima of the plain search");

    std::size_t first_largest = 0;
    for (std::size_t f = 1; f < grid.size(); ++f)
        if (grid[f] > grid[first_largest])
            first_largest = f;
    const bool any = grid[first_largest] > 0;
    require(best.found == any && best.count == (any ? grid[first_largest] : 0),
            "the largest count");
    if (any) {
        const std::size_t flat = first_largest;
        const int i = static_cast<int>(flat / static_cast<std::size_t>(s2 * s3));
        const int j = static_cast<int>(flat / static_cast<std::size_t>(s3)) % s2;
        const int k = static_cast<int>(flat % static_cast<std::size_t>(s3));
        require(best.idx1 == i && best.idx2 == j && (!three_d || best.idx3 == k),
                "the first cell of the largest count");
    }
    return 0;
}
