// Any bytes as a PGM file: the header reader must return a message or a
// size, never read or write out of bounds, and the size must be judged
// against the pixel limit as the plain product judges it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/pgm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy(data, data + size);
    std::FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    if (f == nullptr)
        return 0;
    header h;
    if (read_header(f, h) == nullptr) {
        // The pixel count of the limits against the plain product.
        const long long product = static_cast<long long>(h.rows) * h.cols;
        const bool fits = h.rows >= 0 && h.cols >= 0 && product <= max_pixels;
        const auto count = pixel_count(h);
        if (count.has_value() != fits || (fits && *count != product))
            std::abort();
        // The raster the size asks for, bounded so the fuzzer stays fast.
        const long long pixels = static_cast<long long>(h.rows) * h.cols;
        if (h.rows >= 0 && h.cols >= 0 && pixels <= (1 << 16)) {
            std::vector<std::uint8_t> raster(static_cast<std::size_t>(pixels));
            const std::size_t got = std::fread(raster.data(), 1, raster.size(), f);
            (void)got;
        }
    }
    std::fclose(f);
    return 0;
}
