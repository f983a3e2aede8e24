#pragma once
// Named scenes of ellipses with known answers, for the bundled sample, the
// benchmarks, the timing scripts and the tests. Every scene is
// deterministic: the same arguments give the same ellipses.

#include <vector>

#include "scenes/synthetic.h"

// One ellipse of a grey scene with its grey level inside.
struct scene_ellipse {
    ellipse_shape shape;
    int level;
};

// The sample scene: five ellipses of different sizes, tilts and contrasts,
// laid out for 256 x 256 pixels and scaled to rows x cols (the positions
// with each side, the axes with the shorter one). Background 60.
std::vector<scene_ellipse> sample_scene(int rows, int cols);

// `count` ellipses on a side x side image, one per cell of a k x k layout
// (k the smallest with k * k >= count), of different sizes, axis ratios
// and tilts, each scaled with the cell.
std::vector<ellipse_shape> grid_scene(int side, int count);

// The shapes of a scene.
std::vector<ellipse_shape> shapes_of(const std::vector<scene_ellipse>& scene);

// The levels of a scene, in the same order.
std::vector<int> levels_of(const std::vector<scene_ellipse>& scene);
