// Any bytes as a WebP file, through the checks of fuzz_decoded.h.

#include "tests/fuzz/fuzz_decoded.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzz_decoded(data, size, decode_webp);
}
