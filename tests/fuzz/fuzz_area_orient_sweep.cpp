// A hostile run of the area-orientation votes on a gradient pair of up to
// 32 x 32 pixels: the threshold, search box, steps, both axes, the axis
// ratio window and the centre filter (up to four centres) all from the
// input, so that the shrink loop, the filters and every float-to-index
// conversion meet extreme values. The batched step must vote exactly as the
// member-by-member one. Inputs whose sweep would take long are skipped.
//
// Input: rows, cols (one byte each, mod 33), threshold (int16), box width
// and height (int8 each), steps (byte), area start, end (floats), cells
// (byte), orientation start, end, cells, filter switches (byte: bit 0 ratio,
// bit 1 centres), ratio limit, centre distance (floats), centre count (byte,
// mod 5) and that many x, y pairs (floats), then an angle and a magnitude
// byte per pixel.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/fuzz/fuzz_input.h"
#include "votes/area_orient_votes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_bytes in(data, size);
    fuzz_sweep f = fuzz_sweep::take_head<std::int8_t>(in, 33, 64);
    f.setup.area_limit = area_orient_votes::top_area;
    area_orient_votes::area_orient_grid g;
    g.area = {in.take<float>(), in.take<float>(), 1 + in.below(64)};
    g.orientation = {in.take<float>(), in.take<float>(), 1 + in.below(64)};
    const int switches = in.take<std::uint8_t>();
    g.ratio_filter = (switches & 1) != 0;
    g.center_filter = (switches & 2) != 0;
    g.max_ratio = in.take<float>();
    g.center_distance = in.take<float>();
    std::vector<area_orient_votes::center_point> centers(static_cast<std::size_t>(in.below(5)));
    for (auto& c : centers)
        c = {in.take<float>(), in.take<float>()};
    f.take_pixels(in);
    if (sweep_too_long(f.setup))
        return 0;

    const std::vector<std::int32_t> votes =
        votes_both_ways(f.setup, static_cast<std::size_t>(g.area.cells * g.orientation.cells),
                        [&](std::span<std::int32_t> grid) {
                            return area_orient_votes::area_orient_vote_step(
                                g, centers, grid, static_cast<std::size_t>(f.setup.steps));
                        });
    // The first cell of either axis never votes.
    for (std::int32_t a = 0; a < g.area.cells; ++a)
        for (std::int32_t o = 0; o < g.orientation.cells; ++o)
            if (a == 0 || o == 0)
                require(votes[static_cast<std::size_t>(a * g.orientation.cells + o)] == 0,
                        "no vote in a first cell");
    return 0;
}
