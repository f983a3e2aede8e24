#pragma once
// Synthetic inputs with known answers: gradient images of ellipses drawn from
// their parametric form, with the strength and angle bytes that an edge
// detector writes for the ellipse's outward normal.

#include <cstdint>
#include <span>
#include <vector>

struct ellipse_shape {
    double cx, cy;  // centre: column, row (pixels)
    double a, b;    // semi-axes along the tilted x and y directions (pixels)
    double tilt;    // radians from the column direction towards the row direction
};

struct gradient_images {
    int rows = 0, cols = 0;
    std::vector<std::uint8_t> angle;
    std::vector<std::uint8_t> magnitude;
};

// Each ellipse's boundary, sampled densely and rounded to pixels, gets the
// strength byte `strength` and the angle byte trunc(theta * 40 + 128) of its
// outward normal theta = atan2(ny, nx) (brighter inside: the gradient points
// inwards when inward is true).
gradient_images ellipse_gradients(int rows, int cols, std::span<const ellipse_shape> shapes,
                                  std::uint8_t strength, bool inward = false);

// A grey image: background `background`, each ellipse filled with its own
// level from `levels`, plus uniform noise of +-noise grey levels from a fixed
// seed.
std::vector<std::uint8_t> ellipse_image(int rows, int cols, std::span<const ellipse_shape> shapes,
                                        std::span<const int> levels, int background, int noise,
                                        unsigned seed = 1);
