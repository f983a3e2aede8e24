#include "finder/thresholds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "edges/canny_core.h"
#include "finder/subpixel_edges.h"

namespace finder {

namespace {

double noise_high(double noise, double gain) {
    return std::max(least_high, high_noise_multiple * gain * noise);
}

// The standard deviation of one component of the library detector's
// gradient for noise of unit standard deviation: the smoothing along the
// columns, then the differences of smoothed values k columns apart.
double library_gradient_gain(double sigma) {
    const kernel k = make_kernel(sigma, nullptr);
    double smooth = k.G[0] * k.G[0], slope = 0;
    for (std::int32_t i = 1; i < k.length; ++i) {
        smooth += 2.0 * k.G[i] * k.G[i];
        slope += 2.0 * k.dG[i] * k.dG[i];
    }
    return std::sqrt(smooth * slope);
}

// A threshold in grey levels per pixel as the detector's strength byte
// (7 times the magnitude), at least 1.
std::uint8_t strength_threshold(double magnitude) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(7.0 * magnitude), 1L, 255L));
}

}  // namespace

double noise_low(double noise, double gain) {
    return std::max(least_low, low_noise_multiple * gain * noise);
}

edge_thresholds choose_thresholds(ellipse_pairs::image_view image,
                                  const ellipse_pairs::find_options& options, int threads) {
    edge_thresholds t{};
    t.noise = noise_sigma(image, threads);
    t.gain = gradient_noise_gain(options.sigma);
    t.low = options.low > 0.0 ? options.low : noise_low(t.noise, t.gain);
    t.high = options.high > 0.0 ? options.high : std::max(t.low, noise_high(t.noise, t.gain));
    return t;
}

ellipse_pairs::edge_options level_edge_options(double noise) {
    const double gain = library_gradient_gain(1.0);
    ellipse_pairs::edge_options eo;
    eo.sigma = 1.0;
    eo.low = strength_threshold(noise_low(noise, gain));
    eo.high = std::max<std::int32_t>(eo.low, strength_threshold(noise_high(noise, gain)));
    return eo;
}

}  // namespace finder
