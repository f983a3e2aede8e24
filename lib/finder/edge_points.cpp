#include "finder/edge_points.h"

#include <utility>

#include "finder/thresholds.h"

namespace finder {

fit_levels start_fit_levels(std::span<const ellipse_pairs::image> pyramid, const edge_map& level0,
                            double noise, double sigma, double gain) {
    fit_levels levels;
    levels.pyramid = pyramid;
    levels.sigma = sigma;
    levels.gain = gain;
    levels.made.push_back(
        {&level0, std::vector<std::uint8_t>(level0.points().size(), 0), 0, noise, {}});
    return levels;
}

fit_level& level_points(fit_levels& levels, int level) {
    for (fit_level& f : levels.made)
        if (f.level == level)
            return f;
    const ellipse_pairs::image& li = levels.pyramid[static_cast<std::size_t>(level)];
    const double ln = levels.made.front().noise / static_cast<double>(1 << level);
    const double l_low = noise_low(ln, levels.gain);
    fit_level f;
    f.own = std::make_shared<edge_map>(
        detect_subpixel_edges(li.view(), levels.sigma, l_low, l_low).map);
    f.map = f.own.get();
    f.used.assign(f.map->points().size(), 0);
    f.level = level;
    f.noise = ln;
    levels.made.push_back(std::move(f));
    return levels.made.back();
}

}  // namespace finder
