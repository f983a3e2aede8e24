// The edge detector and the tracker on hostile input: any small raster
// (too small for the window included), any standard deviation that the
// options accept (not negative, not a number, huge) and any valid pair of
// thresholds.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "edges/canny_core.h"
#include "edges/hysteresis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 12)
        return 0;
    double sigma = 0;
    std::memcpy(&sigma, data, sizeof sigma);
    if (sigma < 0.0)
        sigma = -sigma;
    const int rows = data[8] % 48, cols = data[9] % 48;
    const int low = 1 + data[10] % 255;
    const int high = low + data[11] % (256 - low);
    const std::size_t pixels = static_cast<std::size_t>(rows * cols);
    std::vector<std::uint8_t> image(pixels), derivative(pixels), strength(pixels),
        orientation(pixels), edges(pixels);
    for (std::size_t i = 0; i < pixels; ++i)
        image[i] = 12 + i < size ? data[12 + i] : 0;
    std::FILE* sink = std::fopen("/dev/null", "w");
    canny_core(sigma, cols, rows, image, derivative, strength, orientation, sink);
    thresholding_tracker(high, low, cols, rows, edges, strength, orientation, sink);
    std::fclose(sink);
    return 0;
}
