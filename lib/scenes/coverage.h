#pragma once
// Rendering by exact area coverage, for test scenes whose ground truth must be
// far finer than any detector's error.
//
// Coordinates are pixels: the centre of pixel (row r, column c) is the point
// (x = c, y = r), x to the right and y downwards, and the pixel covers the
// unit square [c - 0.5, c + 0.5] x [r - 0.5, r + 0.5]. A shape's coverage of
// a pixel is the area of the shape inside that square (0 to 1), computed in
// closed form (no sampling), so that a rendered edge sits where the shape's
// boundary is to the rounding of double arithmetic.
//
// Everything here is in double: the truth written beside an image is only as
// good as the rendering it describes.

#include <cstdint>
#include <span>
#include <vector>

#include "scenes/synthetic.h"

struct point2 {
    double x, y;
};

// A grey canvas of rows x cols levels (grey-level units, not yet clipped to
// 0..255), row after row: pixel (r, c) is at r * cols + c.
struct canvas {
    int rows = 0, cols = 0;
    std::vector<double> level;
};

// A canvas of rows x cols pixels, every one at `background`.
canvas make_canvas(int rows, int cols, double background);

// The area of pixel (row, col) inside the filled ellipse e (semi-axes a, b
// > 0), in square pixels. The ellipse is mapped to the unit circle, the pixel
// square to a parallelogram, and the area of the circle inside the
// parallelogram is summed edge by edge in closed form.
double ellipse_pixel_coverage(const ellipse_shape& e, int row, int col);

// The area of pixel (row, col) inside the convex polygon `vertices` (either
// orientation, at least three), in square pixels: the pixel square clipped by
// each edge, then the shoelace area.
double polygon_pixel_coverage(std::span<const point2> vertices, int row, int col);

// Paints the filled ellipse e with grey level `level` over the canvas: each
// pixel becomes v + coverage * (level - v), so a later shape hides an earlier
// one where they overlap, with exact partial pixels. Only pixels within the
// ellipse's bounding box are visited.
void paint_ellipse(canvas& c, const ellipse_shape& e, double level);

// Paints the ring between the ellipses of semi-axes (a - width/2, b - width/2)
// and (a + width/2, b + width/2) around e's centre and tilt: an outline of
// the ellipse e drawn with a pen `width` pixels wide (width below 2b). Its
// coverage is the outer ellipse's less the inner one's.
void paint_ring(canvas& c, const ellipse_shape& e, double width, double level);

// Paints a convex polygon, as paint_ellipse does.
void paint_polygon(canvas& c, std::span<const point2> vertices, double level);

// Paints a straight stroke from p to q, `width` pixels wide, with square ends.
void paint_stroke(canvas& c, point2 p, point2 q, double width, double level);

// Blurs the canvas with a sampled Gaussian of standard deviation sigma pixels
// (normalised to a sum of 1, cut at 4 sigma), rows then columns; pixels beyond
// the frame repeat the nearest edge pixel. sigma <= 0 leaves the canvas as it
// is.
void gaussian_blur(canvas& c, double sigma);

// A deterministic source of random numbers for scene making: splitmix64, the
// same sequence from the same seed on every platform and standard library.
class scene_random {
public:
    explicit scene_random(std::uint64_t seed) : state_(seed) {}
    // The next 64 random bits.
    std::uint64_t next();
    // A double uniform in [lo, hi).
    double uniform(double lo, double hi);
    // An integer uniform in [lo, hi] (lo <= hi).
    int integer(int lo, int hi);
    // A standard normal deviate (Box-Muller on two uniforms).
    double normal();

private:
    std::uint64_t state_;
};

// Adds independent Gaussian noise of standard deviation sigma grey levels to
// every pixel, drawn from `random` row after row.
void add_gaussian_noise(canvas& c, double sigma, scene_random& random);

// The canvas as bytes: each level rounded to the nearest integer (halves away
// from zero) and clipped to 0..255.
std::vector<std::uint8_t> quantise(const canvas& c);
