// Any bytes as an image file: the decoders (netpbm, PNG, JPEG, TIFF, WebP, chosen by the
// first bytes) must return an image whose size matches its pixels or refuse
// with a reason, and find_ellipses must run on whatever decodes. A netpbm
// image must decode the same from the bytes a reader stops at (its header
// and raster) as from the whole input.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "ellipse_pairs/find_ellipses.h"
#include "image_io/image_io.h"
#include "image_io/image_reader.h"

namespace {

std::optional<grey_image> decoded(std::span<const std::uint8_t> bytes) {
    try {
        return decode_grey(bytes, "fuzz");
    } catch (const image_error& e) {
        if (e.what()[0] == '\0')
            std::abort();
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::optional<grey_image> g = decoded(bytes);
    if (g) {
        if (g->rows < 0 || g->cols < 0 ||
            g->pixels.size() !=
                static_cast<std::size_t>(g->rows) * static_cast<std::size_t>(g->cols))
            std::abort();
        // Small images only: the method's cost grows with the pixels.
        if (g->pixels.size() <= 64 * 64)
            ellipse_pairs::find_ellipses({g->pixels.data(), g->rows, g->cols});
    }
    if (sniff_format(bytes.first(std::min<std::size_t>(size, 8))) != image_format::netpbm)
        return 0;
    const std::optional<std::uint64_t> worth = netpbm_encoded_bytes(bytes);
    if (!worth || *worth >= size)
        return 0;
    const std::optional<grey_image> first = decoded(bytes.first(static_cast<std::size_t>(*worth)));
    if (first.has_value() != g.has_value() ||
        (g && (first->rows != g->rows || first->cols != g->cols || first->pixels != g->pixels)))
        std::abort();
    return 0;
}
