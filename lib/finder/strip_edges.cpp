/*
 * Computes an edge image from gradient strength worked out strip by strip, then tracked in one
 * pass. The input is first brought to packed rows, and the strip count follows from the thread
 * count and the height. Each strip fills buffers of its own and copies only its own rows into the
 * shared output, so the strips need no lock. Tracking must wait until every strip has been copied.
 * One strip with orientation wanted, or unusable input, goes to the library's detector whole.
 */
#include "finder/strip_edges.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/parallel.h"
#include "common/view_rows.h"
#include "edges/canny_core.h"

namespace finder {

namespace {

// The detector's gradients of a view into strength and, unless it is
// empty, orientation (both zero-filled, the view's size).
void gradients_of(ellipse_pairs::image_view part, double sigma, std::span<std::uint8_t> strength,
                  std::span<std::uint8_t> orientation) {
    if (!orientation.empty()) {
        ellipse_pairs::compute_gradients(part, sigma, strength, orientation);
        return;
    }
    // The span holds rows times cols bytes and knows no stride, so part must have its rows packed.
    const std::span<const std::uint8_t> data(
        part.pixels, static_cast<std::size_t>(part.rows) * static_cast<std::size_t>(part.cols));
    if (!canny_core(sigma, part.cols, part.rows, data, {}, strength, {}, nullptr))
        throw std::bad_alloc();
}

}  // namespace

ellipse_pairs::edge_images detect_edges_in_strips(ellipse_pairs::image_view given,
                                                  const ellipse_pairs::edge_options& options,
                                                  int threads, bool orientation) {
    using ellipse_pairs::image_view;
    std::vector<std::uint8_t> packed;
    const image_view in = packed_rows(given, packed, "image");
    const std::int32_t rows = in.rows, cols = in.cols;
    // The sizes are clamped at 0 because a negative one, not turned away until below, would become
    // a huge unsigned count.
    threads = common::threads_for(
        threads,
        static_cast<std::size_t>(std::max(rows, 0)) * static_cast<std::size_t>(std::max(cols, 0)),
        common::least_pixels_a_thread);
    // With 1000 rows and 8 threads, 1000 / 256 gives 3 strips; under 512 rows there is one.
    const std::int32_t strips =
        std::max<std::int32_t>(1, std::min<std::int32_t>(threads, rows / least_strip_rows));
    // Written as a negated comparison so that a NaN sigma goes this way too, as a negative one
    // does.
    if ((strips <= 1 && orientation) || rows <= 0 || cols <= 0 || !(options.sigma >= 0.0))
        return ellipse_pairs::detect_edges(in, options);
    ellipse_pairs::edge_images out;
    const std::size_t width = static_cast<std::size_t>(cols);
    const std::size_t n = static_cast<std::size_t>(rows) * width;
    for (ellipse_pairs::image* i : {&out.edges, &out.strength, &out.orientation}) {
        i->rows = rows;
        i->cols = cols;
    }
    out.edges.pixels.assign(n, 0);
    out.strength.pixels.assign(n, 0);
    if (orientation)
        out.orientation.pixels.assign(n, 0);
    // Only a call without orientation gets here with a single strip.
    if (strips <= 1) {
        gradients_of(in, options.sigma, out.strength.pixels, {});
    } else {
        common::parallel_for(threads, static_cast<std::size_t>(strips), 1, [&](std::size_t s) {
            // The strip's own rows, and those it reads.
            const auto k = static_cast<std::int64_t>(s);
            // Each strip's last is the next one's first, so the strips cover every row once: 1000
            // rows in 3 strips split at 333 and 666. The product is taken in 64 bits.
            const auto first = static_cast<std::int32_t>(k * rows / strips);
            const auto last = static_cast<std::int32_t>((k + 1) * rows / strips);
            const std::int32_t from = std::max(0, first - strip_margin);
            const std::int32_t to = std::min(rows, last + strip_margin);
            const std::size_t span = static_cast<std::size_t>(to - from) * width;
            std::vector<std::uint8_t> strength(span, 0), angle(orientation ? span : 0, 0);
            const image_view part{in.pixels + static_cast<std::size_t>(from) * width, to - from,
                                  cols, cols};
            gradients_of(part, options.sigma, strength, angle);
            // The margin rows above are skipped: strip 1 of that example reads rows 285 to 713 and
            // skips 48.
            const std::size_t skip = static_cast<std::size_t>(first - from) * width;
            const std::size_t own = static_cast<std::size_t>(last - first) * width;
            const std::size_t at = static_cast<std::size_t>(first) * width;
            std::memcpy(out.strength.pixels.data() + at, strength.data() + skip, own);
            if (orientation)
                std::memcpy(out.orientation.pixels.data() + at, angle.data() + skip, own);
        });
    }
    ellipse_pairs::track_edges(out.strength.view(), options.high, options.low, out.edges.pixels);
    return out;
}

}  // namespace finder
