// A hostile run of the centre-and-area votes on a gradient pair of up to
// 32 x 32 pixels, then the three-dimensional peak search over the grid they
// filled. Threshold, box, steps, the three axes and the axis ratio limit all
// come from the input. The batched step must vote exactly as the
// member-by-member one, and the peak phase must find the largest cell and
// the local maxima that a plain search finds. Inputs whose sweep would take
// long are skipped.
//
// Input: rows, cols (one byte each, mod 33), threshold (int16), box width
// and height (int8 each), steps (byte), then for the y, x and area axes
// start, end (floats) and cells (byte, 1 to 16), the ratio limit (float),
// then an angle and a magnitude byte per pixel.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "peaks/peak_report.h"
#include "tests/fuzz/fuzz_input.h"
#include "votes/center_area_votes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_bytes in(data, size);
    fuzz_sweep f = fuzz_sweep::take_head<std::int8_t>(in, 33, 64);
    f.setup.area_limit = center_area_votes::top_area;
    center_area_votes::center_area_grid g;
    for (ellipse_pairs::axis* a : {&g.y, &g.x, &g.area})
        *a = {in.take<float>(), in.take<float>(), 1 + in.below(16)};
    g.max_ratio = in.take<float>();
    f.take_pixels(in);
    if (sweep_too_long(f.setup))
        return 0;

    const std::vector<std::int32_t> votes =
        votes_both_ways(f.setup, static_cast<std::size_t>(g.y.cells * g.x.cells * g.area.cells),
                        [&](std::span<std::int32_t> grid) {
                            return center_area_votes::center_area_vote_step(
                                g, grid, static_cast<std::size_t>(f.setup.steps));
                        });
    const report_axis axes[] = {{"y", "Y", g.y}, {"x", "X", g.x}, {"a", "A", g.area}};
    std::FILE* sink = std::fopen("/dev/null", "w");
    const grid_peaks found = report_peaks(votes, axes, sink);
    std::fclose(sink);
    require(same_records(found.records,
                         reference_peaks(votes, g.y.cells, g.x.cells, g.area.cells, true)),
            "the local maxima of the plain search");
    std::int32_t largest = 0;
    for (const std::int32_t v : votes)
        largest = std::max(largest, v);
    require(found.best.count == largest && found.best.found == (largest > 0), "the largest count");
    return 0;
}
