#pragma once
// The benchmark input: a square gradient pair with `count` ellipses of
// different sizes and tilts, one per cell of a k x k layout over the image
// (k the smallest with k * k >= count), scaled with the side.

#include <cmath>
#include <vector>

#include "tests/support/synthetic.h"

inline std::vector<ellipse_shape> bench_ellipses(int side, int count) {
    const int k = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const double cell = static_cast<double>(side) / k;
    std::vector<ellipse_shape> shapes;
    for (int i = 0; i < count; ++i) {
        const double cx = cell * (i % k + 0.5), cy = cell * (i / k + 0.5);
        const double a = cell * (0.3 + 0.15 * ((i * 7) % 5) / 4.0);
        shapes.push_back({cx, cy, a, a * (0.5 + 0.1 * (i % 4)), 0.4 * i});
    }
    return shapes;
}

inline gradient_images bench_gradients(int side, int count) {
    const std::vector<ellipse_shape> shapes = bench_ellipses(side, count);
    return ellipse_gradients(side, side, shapes, 200);
}
