/*
 * Measures how uneven the grey levels are just outside and within an ellipse, relative to the step
 * at its edge. One pass over the rays gathers three lists: signed steps, outside levels and inside
 * levels. The median step then becomes the divisor for the standard deviations of the other two.
 * Unusable input, or no curve point in the image, gives zeros for both, the same values as
 * perfectly even ground.
 */
#include "finder/surround.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace finder {

namespace {

double level_at(ellipse_pairs::image_view img, double x, double y) {
    x = std::clamp(x, 0.0, img.cols - 1.0);
    y = std::clamp(y, 0.0, img.rows - 1.0);
    const auto c0 = static_cast<std::int32_t>(x), r0 = static_cast<std::int32_t>(y);
    // On the last column or row the second neighbour falls back to the first, so no read passes
    // the border.
    const std::int32_t c1 = std::min(c0 + 1, img.cols - 1), r1 = std::min(r0 + 1, img.rows - 1);
    const double fx = x - c0, fy = y - r0;
    auto at = [&](std::int32_t r, std::int32_t c) {
        return static_cast<double>(
            img.pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(img.cols) +
                       static_cast<std::size_t>(c)]);
    };
    return (at(r0, c0) * (1.0 - fx) + at(r0, c1) * fx) * (1.0 - fy) +
           (at(r1, c0) * (1.0 - fx) + at(r1, c1) * fx) * fy;
}

// Divides by the count, so v must not be empty; the caller returns first when no ray was kept.
double spread(const std::vector<double>& v) {
    double mean = 0.0;
    for (const double x : v)
        mean += x;
    mean /= static_cast<double>(v.size());
    double sum = 0.0;
    for (const double x : v)
        sum += (x - mean) * (x - mean);
    return std::sqrt(sum / static_cast<double>(v.size()));
}

}  // namespace

grey_spread spread_about(ellipse_pairs::image_view img, const ellipse& e) {
    if (img.rows <= 0 || img.cols <= 0 || !(e.a > 0.0 && e.b > 0.0) || !std::isfinite(e.cx) ||
        !std::isfinite(e.cy) || !std::isfinite(e.a) || !std::isfinite(e.theta))
        return {};
    const double scale = std::max(1.0, e.b / surround_growth_semi_minor);
    // The 0.4 b cap matters only below b = 5: b = 4 gives 1.6 pixels instead of 2, short of the
    // centre.
    const double inner = std::min(2.0 * scale, 0.4 * e.b);
    std::vector<double> steps, outside, inside;
    steps.reserve(samples_about);
    outside.reserve(4 * samples_about);
    inside.reserve(4 * samples_about);
    for (int k = 0; k < samples_about; ++k) {
        const curve_ray ray = ray_at(e, 2.0 * std::numbers::pi * k / samples_about);
        auto along = [&](double d) {
            return level_at(img, ray.at_x(d), ray.at_y(d));
        };
        // Rays whose curve point lies outside the image say nothing of it.
        if (!(ray.x >= -0.5 && ray.y >= -0.5 && ray.x <= img.cols - 0.5 && ray.y <= img.rows - 0.5))
            continue;
        // The sign is kept, so steps of mixed direction pull the median towards zero.
        steps.push_back(along(-inner) - along(2.0 * scale));
        for (int j = 2; j <= 5; ++j)
            outside.push_back(along(j * scale));
        for (const double f : {0.2, 0.4, 0.6, 0.8})
            inside.push_back(level_at(img, e.cx + f * (ray.x - e.cx), e.cy + f * (ray.y - e.cy)));
    }
    if (steps.empty())
        return {};
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    const double contrast = std::max(std::fabs(*middle), 1.0);
    return {spread(outside) / contrast, spread(inside) / contrast};
}

}  // namespace finder
