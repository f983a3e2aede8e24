#pragma once
// Randomised test scenes in named sets, each image with its exact ground
// truth, for measuring an ellipse detector. Pixel coordinates as in
// scenes/coverage.h: the centre of the first column is x = 0, x grows to the
// right and y downwards. Every image is rendered by exact area coverage, then
// blurred, then given noise, then rounded to bytes; the truth is the geometry
// that was rendered.
//
// The sets (scene_set_names, in this order):
//   clear      1 to 5 filled ellipses, 10 pixels across to 0.9 of the shorter
//              side, axis ratios to 4, mild blur and noise; every fifth image
//              holds two saturated bright ellipses beside a dim one
//   noisy      strong noise (6 to 20 grey levels) and blur (1 to 3 pixels)
//   outline    one-pixel outline drawings 25 to 30 pixels across; images 8 to
//              15 are images 0 to 7 drawn 8 times larger (pen 8 pixels wide)
//   crowded    overlapping, touching and concentric pairs, ellipses touching
//              the border and ellipses cut by it
//   large      a dozen images from 512 x 512 to 2048 x 2048
//   negatives  no ellipse: blank, ramps, pure noise, lines, corners, textures
//   colour     RGB images whose ellipses differ from the background in hue and
//              in luma

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scenes/synthetic.h"

// One ellipse of a scene as it was drawn.
struct truth_ellipse {
    ellipse_shape shape;  // a >= b; tilt, the major axis direction, in (-pi/2, pi/2]
    bool inside;          // the whole ellipse lies within the frame
    bool outline;         // drawn as an outline whose pen follows the ellipse, else filled
    double contrast;      // level (luma for colour) less the background's, before clipping
    double visible;       // fraction of the perimeter within the frame and not hidden
                          // under a filled ellipse painted later
};

// An image with its truth. Pixels are rows x cols x channels bytes, row after
// row, the channels of a pixel together (R, G, B when channels is 3).
struct scene_image {
    int rows = 0, cols = 0, channels = 1;
    std::vector<std::uint8_t> pixels;
    std::vector<truth_ellipse> truth;  // in painting order
};

// The names of the sets, in the order of the list above.
std::span<const std::string_view> scene_set_names();

// The number of images in the set, 0 for a name that is not a set.
int scene_set_size(std::string_view set);

// Image `index` (0 to scene_set_size(set) - 1) of the set. The same set,
// index and seed give the same bytes on every platform: the random numbers
// come from scene_random, and each image has a seed of its own mixed from
// the three. Throws std::invalid_argument for an unknown set or an index out
// of range.
scene_image make_scene(std::string_view set, int index, std::uint64_t seed);

// Whether the whole of e lies within a frame of rows x cols pixels, that is
// within [-0.5, cols - 0.5] x [-0.5, rows - 0.5].
bool ellipse_inside_frame(const ellipse_shape& e, int rows, int cols);

// The truth as TSV: the header line
//   cx cy a b angle_deg area inside kind contrast visible
// (tab-separated), then one line per ellipse: centre, semi-axes and area
// (pi a b) in pixels with six decimals, the major axis angle in degrees from
// the x axis towards y in (-90, 90], inside 1 or 0, kind "filled" or
// "outline", contrast with one decimal, visible with three.
std::string truth_table(const scene_image& image);

// The image as a binary PGM (P5, grey) or PPM (P6, colour) file with maxval
// 255.
std::string image_file_bytes(const scene_image& image);
