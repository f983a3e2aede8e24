#pragma once
// Fast forms of the two per-pixel functions of the edge detector, each giving
// exactly the bits of the C library call it replaces:
//
//   gradient_length(x, y)   hypot(x, y) for single-precision components, by
//                           the operation sequence of this system's hypot (a
//                           square root of x^2 + y^2, then one correction
//                           step that recovers the rounding error of the
//                           sum); 2 to 3 ns where the call takes 12.
//   fast_angle_byte(x, y)   angle_byte(x, y) (canny_core.h): a polynomial
//                           arc tangent on one octant, with atan2 deciding
//                           whenever the byte value lies near an integer.
//
// The first is tied to one algorithm of the C library, so the detector runs
// hypot_matches_library() before it uses it and falls back to hypot when any
// of a fixed set of pairs (the hard cases among them) differs. The second
// relies only on atan2 being accurate to far better than its margin, which a
// set of pairs checks likewise (angle_matches_library()).

#include <cstdint>

// hypot(x, y) in double for float components, as the C library computes it.
// Components of a float never reach the library's rescaling branches (those
// are for magnitudes beyond 2^511 or below 2^-459), so only three cases
// remain: a component of 0 or one below 2^-54 of the other (the sum), and
// the corrected square root. Infinities and NaN go to hypot itself.
double gradient_length(float x, float y);

// True when gradient_length agrees bit for bit with hypot on a fixed set of
// pairs: where the correction step changes the square root, where hypot is
// not correctly rounded, both branches of the correction and their border,
// the sum case and its border, zeros, subnormals, the largest floats, and a
// spread of pseudo-random pairs.
bool hypot_matches_library();

// The angle byte of (gx, gy), not both 0, as angle_byte computes it with
// atan2: theta = atan2(gy, gx), byte = trunc(theta * 40 + 128). Here theta
// comes from a degree-15 odd polynomial on [0, tan(pi/8)] after reducing by
// octant (swap for |gy| > |gx|, the pi/4 shift above tan(pi/8), the signs);
// its error is below 1e-12 radian, so wherever theta * 40 + 128 lies more
// than 2^-24 from an integer the byte is the one atan2 gives, and elsewhere
// (about one pixel in eight million) atan2 decides.
std::uint8_t fast_angle_byte(double gx, double gy);

// True when fast_angle_byte and angle_byte agree on a fixed set of pairs,
// many of them within a hair of a byte border.
bool angle_matches_library();

// The margin, in byte units, within which atan2 decides the angle byte.
inline constexpr double angle_byte_margin = 0x1p-24;

// atan(u) / u on 0 <= u^2 <= tan(pi/8)^2 as a polynomial in w = u^2,
// highest power first: a Chebyshev fit of degree 7, relative error below
// 7.6e-13 (checked against 50-digit arithmetic on the whole interval).
inline constexpr double atan_ratio_coefficients[] = {
    -0.03765510601291402, 0.06974197686595265, -0.08992552906150912, 0.11103456908947464,
    -0.14285386553752139, 0.19999993053555815, -0.33333333276922494, 0.9999999999992447};
inline constexpr double tan_pi_8 = 0.41421356237309503;

// theta * 40 + 128 from the polynomial arc tangent, for (gx, gy) not both
// 0: within 1e-10 of the value angle_byte truncates. Shared by the scalar and
// the four-wide forms so that both reduce and round identically.
double angle_value_estimate(double gx, double gy);
