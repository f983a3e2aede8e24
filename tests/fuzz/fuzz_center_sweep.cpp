// A hostile run of the centre votes: raster sizes, threshold, search box,
// grid ranges and cell counts all from the input, so that the pair
// enumeration, the shrink loop and every float-to-index conversion meet
// extreme values (not-a-number, infinities, zero-width cells). The batched
// step must vote exactly as the member-by-member one. Inputs whose sweep
// would take long are skipped.
//
// Input: rows, cols (one byte each, mod 24), threshold (int16), box width and
// height (int32 each), steps (byte), y start, y end, x start, x end (floats),
// y and x cells (one byte each), the ratio limit (float), then an angle and
// a magnitude byte per pixel.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "votes/center_votes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_bytes in(data, size);
    fuzz_sweep f = fuzz_sweep::take_head<std::int32_t>(in, 24, 100);
    center_votes::center_grid g;
    g.y.start = in.take<float>();
    g.y.end = in.take<float>();
    g.x.start = in.take<float>();
    g.x.end = in.take<float>();
    g.y.cells = 1 + in.below(64);
    g.x.cells = 1 + in.below(64);
    g.max_ratio = in.take<float>();
    f.take_pixels(in);
    if (sweep_too_long(f.setup))
        return 0;
    std::FILE* sink = std::fopen("/dev/null", "w");
    votes_both_ways(
        f.setup, static_cast<std::size_t>(g.y.cells * g.x.cells),
        [&](std::span<std::int32_t> grid) {
            return center_votes::center_vote_step(g, grid, static_cast<std::size_t>(f.setup.steps));
        },
        sink);
    std::fclose(sink);
    return 0;
}
