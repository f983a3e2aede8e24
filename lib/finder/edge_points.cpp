/*
 * Keeps one record of edge points for each pyramid level that fits ask for. start_fit_levels must
 * come first, since later levels derive their noise from the front record. After that, levels are
 * added one at a time on demand or all together in parallel, and found again by a search on their
 * number.
 */
#include "finder/edge_points.h"

#include <utility>
#include <vector>

#include "common/parallel.h"
#include "finder/thresholds.h"

namespace finder {

fit_levels start_fit_levels(std::span<const ellipse_pairs::image> pyramid, const edge_map& level0,
                            double noise, double sigma, double gain) {
    fit_levels levels;
    levels.pyramid = pyramid;
    levels.sigma = sigma;
    levels.gain = gain;
    // The map is borrowed here and the owning pointer left empty, so level0 has to outlive the
    // records.
    levels.made.push_back(
        {&level0, std::vector<std::uint8_t>(level0.points().size(), 0), 0, noise, {}});
    return levels;
}

namespace {

// The edge points of a level of the pyramid, with none claimed yet.
fit_level make_level(const fit_levels& levels, int level, int threads) {
    const ellipse_pairs::image& li = levels.pyramid[static_cast<std::size_t>(level)];
    // Noise is taken to halve with each level: 8 grey levels at level 0 become 2 at level 2.
    const double ln = levels.made.front().noise / static_cast<double>(1 << level);
    const double l_low = noise_low(ln, levels.gain);
    fit_level f;
    f.own = std::make_shared<edge_map>(
        detect_subpixel_edges(li.view(), levels.sigma, l_low, l_low, threads).map);
    f.map = f.own.get();
    f.used.assign(f.map->points().size(), 0);
    f.level = level;
    f.noise = ln;
    return f;
}

bool is_made(const fit_levels& levels, int level) {
    for (const fit_level& f : levels.made)
        if (f.level == level)
            return true;
    return false;
}

}  // namespace

fit_level& level_points(fit_levels& levels, int level) {
    for (fit_level& f : levels.made)
        if (f.level == level)
            return f;
    // Appending to a deque leaves references to its elements valid, so callers may hold one level
    // while another is made.
    levels.made.push_back(make_level(levels, level, 1));
    return levels.made.back();
}

void make_every_level(fit_levels& levels, int threads) {
    std::vector<int> missing;
    for (int level = 1; level < static_cast<int>(levels.pyramid.size()); ++level)
        if (!is_made(levels, level))
            missing.push_back(level);
    // The levels side by side, the largest (the finest missing) on all the
    // threads as well: it is most of the work.
    std::vector<fit_level> made(missing.size());
    // Each task writes its own slot and just reads levels; the shared deque grows after all have
    // finished.
    common::parallel_for(threads, missing.size(), 1, [&](std::size_t i) {
        made[i] = make_level(levels, missing[i], i == 0 ? threads : 1);
    });
    for (fit_level& f : made)
        levels.made.push_back(std::move(f));
}

}  // namespace finder
