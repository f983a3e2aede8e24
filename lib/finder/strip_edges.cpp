#include "finder/strip_edges.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/parallel.h"
#include "common/view_rows.h"

namespace finder {

ellipse_pairs::edge_images detect_edges_in_strips(ellipse_pairs::image_view given,
                                                  const ellipse_pairs::edge_options& options,
                                                  int threads) {
    using ellipse_pairs::image_view;
    std::vector<std::uint8_t> packed;
    const image_view in = packed_rows(given, packed, "image");
    const std::int32_t rows = in.rows, cols = in.cols;
    const std::int32_t strips =
        std::max<std::int32_t>(1, std::min<std::int32_t>(threads, rows / least_strip_rows));
    if (strips <= 1 || cols <= 0)
        return ellipse_pairs::detect_edges(in, options);
    ellipse_pairs::edge_images out;
    const std::size_t width = static_cast<std::size_t>(cols);
    const std::size_t n = static_cast<std::size_t>(rows) * width;
    for (ellipse_pairs::image* i : {&out.edges, &out.strength, &out.orientation}) {
        i->rows = rows;
        i->cols = cols;
        i->pixels.assign(n, 0);
    }
    common::parallel_for(threads, static_cast<std::size_t>(strips), 1, [&](std::size_t s) {
        // The strip's own rows, and those it reads.
        const auto k = static_cast<std::int64_t>(s);
        const auto first = static_cast<std::int32_t>(k * rows / strips);
        const auto last = static_cast<std::int32_t>((k + 1) * rows / strips);
        const std::int32_t from = std::max(0, first - strip_margin);
        const std::int32_t to = std::min(rows, last + strip_margin);
        const std::size_t span = static_cast<std::size_t>(to - from) * width;
        std::vector<std::uint8_t> strength(span, 0), orientation(span, 0);
        const image_view part{in.pixels + static_cast<std::size_t>(from) * width, to - from, cols,
                              cols};
        ellipse_pairs::compute_gradients(part, options.sigma, strength, orientation);
        const std::size_t skip = static_cast<std::size_t>(first - from) * width;
        const std::size_t own = static_cast<std::size_t>(last - first) * width;
        const std::size_t at = static_cast<std::size_t>(first) * width;
        std::memcpy(out.strength.pixels.data() + at, strength.data() + skip, own);
        std::memcpy(out.orientation.pixels.data() + at, orientation.data() + skip, own);
    });
    ellipse_pairs::track_edges(out.strength.view(), options.high, options.low, out.edges.pixels);
    return out;
}

}  // namespace finder
