#pragma once
// A plain, slow edge detector written pixel by pixel straight from the
// description of the passes, kept to check the optimised canny_core: the two
// must agree byte for byte.

#include <cstdint>
#include <vector>

struct reference_outputs {
    std::vector<std::uint8_t> derivative_mag;
    std::vector<std::uint8_t> magnitude;
    std::vector<std::uint8_t> orientation;
};

reference_outputs reference_canny(double sigma, int cols, int rows,
                                  const std::vector<std::uint8_t>& data);
