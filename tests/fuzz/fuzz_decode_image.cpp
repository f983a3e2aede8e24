// Any bytes as an image file: the decoders (netpbm, PNG, JPEG, TIFF, WebP, chosen by the
// first bytes) must return an image whose size matches its pixels or refuse
// with a reason, and find_ellipses must run on whatever decodes.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "ellipse_pairs/find_ellipses.h"
#include "image_io/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const grey_image g = decode_grey(std::span<const std::uint8_t>(data, size), "fuzz");
        if (g.rows < 0 || g.cols < 0 ||
            g.pixels.size() != static_cast<std::size_t>(g.rows) * static_cast<std::size_t>(g.cols))
            std::abort();
        // Small images only: the method's cost grows with the pixels.
        if (g.pixels.size() <= 64 * 64)
            ellipse_pairs::find_ellipses({g.pixels.data(), g.rows, g.cols});
    } catch (const image_error& e) {
        if (e.what()[0] == '\0')
            std::abort();
    }
    return 0;
}
