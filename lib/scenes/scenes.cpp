/*
 * Builds fixed lists of ellipses by plain arithmetic and splits a scene into two parallel lists,
 * shapes and levels, where entry i of both belongs to the same ellipse.
 */
#include "scenes/scenes.h"

#include <algorithm>
#include <cmath>

std::vector<scene_ellipse> sample_scene(int rows, int cols) {
    static const scene_ellipse layout[] = {
        {{70, 75, 22, 14, 0.4}, 200},  {{185, 70, 16, 11, -0.6}, 150},
        {{80, 185, 30, 18, 1.1}, 110}, {{180, 180, 12, 8, 0.0}, 230},
        {{128, 128, 9, 6, -1.2}, 20},
    };
    // One factor s for both axes keeps ratio and tilt intact: 512 columns by 256 rows give sx = 2,
    // sy = 1, s = 1.
    const double sx = cols / 256.0, sy = rows / 256.0, s = std::min(sx, sy);
    std::vector<scene_ellipse> out;
    for (const scene_ellipse& e : layout)
        out.push_back(
            {{e.shape.cx * sx, e.shape.cy * sy, e.shape.a * s, e.shape.b * s, e.shape.tilt},
             e.level});
    return out;
}

std::vector<ellipse_shape> grid_scene(int side, int count) {
    const int k = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const double cell = static_cast<double>(side) / k;
    std::vector<ellipse_shape> shapes;
    for (int i = 0; i < count; ++i) {
        const double cx = cell * (i % k + 0.5), cy = cell * (i / k + 0.5);
        // (i * 7) % 5 runs 0, 2, 4, 1, 3, so a is 0.3 to 0.45 of the cell; staying below half
        // keeps the ellipse in its cell at any tilt.
        const double a = cell * (0.3 + 0.15 * ((i * 7) % 5) / 4.0);
        shapes.push_back({cx, cy, a, a * (0.5 + 0.1 * (i % 4)), 0.4 * i});
    }
    return shapes;
}

std::vector<ellipse_shape> shapes_of(const std::vector<scene_ellipse>& scene) {
    std::vector<ellipse_shape> out;
    for (const scene_ellipse& e : scene)
        out.push_back(e.shape);
    return out;
}

std::vector<int> levels_of(const std::vector<scene_ellipse>& scene) {
    std::vector<int> out;
    for (const scene_ellipse& e : scene)
        out.push_back(e.level);
    return out;
}
