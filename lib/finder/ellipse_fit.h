#pragma once
// Ellipses in pixel coordinates and their fit to edge points: conversion
// between the five parameters and the conic, the direct least-squares fit
// constrained to ellipses, the Sampson distance of a point, and the
// perimeter. Everything here is double precision; coordinates are pixels
// with the centre of the first column at x = 0 and y growing downwards.

#include <optional>
#include <span>

namespace finder {

// Centre, semi-axes a >= b > 0 and the direction of the major axis in
// radians from the x axis towards y, in (-pi/2, pi/2].
struct ellipse {
    double cx = 0, cy = 0, a = 0, b = 0, theta = 0;
};

// A x^2 + B xy + C y^2 + D x + E y + F = 0.
struct conic {
    double A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
};

struct weighted_point {
    double x, y, w;
};

conic to_conic(const ellipse& e);

// The ellipse of a conic, or empty when the conic is no real ellipse
// (4AC - B^2 <= 0, no real points, or not finite).
std::optional<ellipse> to_ellipse(const conic& c);

// The weighted direct least-squares fit: the conic minimising the sum of
// w (algebraic distance)^2 under the ellipse constraint 4AC - B^2 = 1,
// solved in coordinates centred on the points and scaled to unit spread,
// so that the result does not depend on where the points lie. Empty for
// fewer than 6 points, weights that sum to 0, or degenerate point sets.
std::optional<conic> fit_ellipse_conic(std::span<const weighted_point> points);

// The sums the fit is made of: over the points, w q q^T, w q l^T and
// w l l^T, with q = (x^2, xy, y^2) and l = (x, y, 1) of the coordinates
// moved by (-mx, -my) and scaled by s, each element summed point by point
// in the points' order (w q_i) q_j. The AVX2 form (scatter takes it where
// the processor has it) gives the plain form's bits.
struct scatter_sums {
    double quadratic[3][3] = {}, mixed[3][3] = {}, linear[3][3] = {};
};
scatter_sums scatter(std::span<const weighted_point> points, double mx, double my, double s);
scatter_sums scatter_plain(std::span<const weighted_point> points, double mx, double my, double s);
scatter_sums scatter_avx2(std::span<const weighted_point> points, double mx, double my, double s);

// The value of the conic at (x, y) over the length of its gradient there:
// to first order the signed distance from the curve, positive outside.
double sampson_distance(const conic& c, double x, double y);

// The unit normal of the conic at (x, y), pointing to where it grows.
void conic_normal(const conic& c, double x, double y, double& nx, double& ny);

// The point of the ellipse at parameter t and its unit outward normal.
void ellipse_point(const ellipse& e, double t, double& x, double& y, double& nx, double& ny);

// The perimeter (Ramanujan's second approximation) and the area pi a b.
double perimeter(const ellipse& e);
double area(const ellipse& e);

// The ray across the curve at parameter t (the point (a cos t, b sin t)
// of the ellipse's own frame): the curve's point and its outward unit
// normal in image coordinates; at(d) is the point d pixels out along it.
struct curve_ray {
    double x, y, nx, ny;
    double at_x(double d) const { return x + d * nx; }
    double at_y(double d) const { return y + d * ny; }
};
curve_ray ray_at(const ellipse& e, double t);

// theta folded into (-pi/2, pi/2].
double fold_angle(double theta);

}  // namespace finder
