// A hostile run of the centre votes: raster sizes, threshold, search box,
// grid ranges and cell counts all from the input, so that the pair
// enumeration, the shrink loop and every float-to-index conversion meet
// extreme values (not-a-number, infinities, zero-width cells).

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "votes/center_votes.h"

namespace {

template <class T>
T take(const std::uint8_t*& p, const std::uint8_t* end) {
    T v{};
    if (static_cast<std::size_t>(end - p) >= sizeof v) {
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
    }
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* p = data;
    const std::uint8_t* end = data + size;
    const int rows = take<std::uint8_t>(p, end) % 24;
    const int cols = take<std::uint8_t>(p, end) % 24;
    sweep_setup in;
    in.rows = rows;
    in.cols = cols;
    in.threshold = take<std::int16_t>(p, end);
    in.box_width = take<std::int32_t>(p, end);
    in.box_height = take<std::int32_t>(p, end);
    in.steps = 1 + take<std::uint8_t>(p, end) % 100;
    center_votes::center_grid g;
    g.y.start = take<float>(p, end);
    g.y.end = take<float>(p, end);
    g.x.start = take<float>(p, end);
    g.x.end = take<float>(p, end);
    g.y.cells = 1 + take<std::uint8_t>(p, end) % 64;
    g.x.cells = 1 + take<std::uint8_t>(p, end) % 64;
    g.max_axis_ratio = take<float>(p, end);
    std::vector<std::uint8_t> angle(static_cast<std::size_t>(rows * cols)), mag(angle.size());
    for (std::size_t i = 0; i < angle.size(); ++i) {
        angle[i] = take<std::uint8_t>(p, end);
        mag[i] = take<std::uint8_t>(p, end);
    }
    in.angle = angle;
    in.magnitude = mag;
    std::vector<std::int32_t> grid(static_cast<std::size_t>(g.y.cells * g.x.cells), 0);
    std::FILE* sink = std::fopen("/dev/null", "w");
    center_votes::center_vote_step vote_step(g, grid, static_cast<std::size_t>(in.steps));
    sweep_edge_pair(in, sink, vote_step);
    std::fclose(sink);
    return 0;
}
