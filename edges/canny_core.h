#pragma once
// Canny edge detection up to the thinned gradient: a sampled Gaussian and its
// derivative, separable smoothing and differentiation, and non-maximum
// suppression with linear interpolation between neighbours.
//
// Coordinates: pixel (row r, column c) of a rows x cols byte image is at
// r * cols + c; x runs along increasing column (to the right), y along
// increasing row (downwards). Neighbours are named by compass: N is row r - 1,
// S row r + 1, W column c - 1, E column c + 1, NE row r - 1 column c + 1, ...

#include <cstdint>
#include <cstdio>
#include <span>

// Kernels never have more than this many entries; a wider Gaussian (sigma
// above 5.8367) is cut here.
inline constexpr std::int32_t max_kernel_length = 20;

// The sampled kernels of one standard deviation; entry i is the weight at a
// distance of i pixels, entries at and beyond length are 0.
struct kernel {
    std::int32_t length = 0;  // L, 2 to 20
    // Smoothing: the mean of the unnormalised Gaussian at i - 0.5, i and
    // i + 0.5, divided by 6.283185 * sigma * sigma.
    double G[max_kernel_length] = {};
    // Derivative: the Gaussian at i + 0.5 minus the Gaussian at i - 0.5, so
    // dG[0] = 0 and dG[i] < 0 for i >= 1.
    double dG[max_kernel_length] = {};
    // 1.6 times the Gaussian of half the deviation minus the Gaussian; only
    // printed.
    double D2G[max_kernel_length] = {};
};

// exp(-(t*t) / ((s + s) * s)), the unnormalised Gaussian, in double.
double gaussian(double t, double s);

// The length of the vector (u, v), 0 when both are 0, without overflow in
// the squares (the standard hypot).
double hypotenuse(double u, double v);

// Builds the kernels of deviation sigma. Entries are added for i = 0, 1, ...
// up to 19 while gaussian(i, sigma) > 0.005 or i < 2, so L is the smallest
// i >= 2 with gaussian(i, sigma) <= 0.005, or 20. When report is not null,
// each entry prints four lines on it: "a,b,c: %lf,%lf,%lf", "G[%d]: %lf",
// "dG[%d]: %lf" and "D2G[%d]: %lf".
kernel make_kernel(double sigma, std::FILE* report);

// True when sigma gives kernels whose smoothing and derivative passes stay
// finite in single precision for every byte image. False for a negative
// sigma, for 0 and for NaN (where the Gaussian is 0/0), and for a positive
// sigma so small (below about 2e-19) that the smoothing weights overflow a
// float. A huge or infinite sigma is accepted: its weights are 0 and so is
// every gradient.
bool sigma_in_range(double sigma);

// Strength byte of a gradient magnitude m: 7 * m truncated toward zero, 255
// wherever that exceeds 255.
std::uint8_t strength_byte(double m);

// Angle byte of the gradient (gx, gy), not both 0: theta = atan2(gy, gx) in
// double, stored as theta * 40 + 128 truncated toward zero. The gradient
// points from dark to bright; one grey level is 0.025 radian:
//
//                  65   brighter upwards (theta = -pi/2)
//     253 or 2 <- 128 -> brighter to the right (theta = 0)
//                 190   brighter downwards (theta = pi/2)
//
// 253 (theta near pi) and 2 (theta near -pi) are both brighter to the left;
// the byte always lies between 2 and 253.
std::uint8_t angle_byte(double gx, double gy);

// Runs the detector on data (rows x cols bytes, read only) with deviation
// sigma. When sigma_in_range does not hold (0, not a number, or tiny), the
// kernel lines are still printed but no pixel has a gradient: all three
// outputs stay 0. The three outputs are rows x cols bytes,
// zero-filled by the caller; only the suppression window, the pixels with
// L <= c <= cols - L - 1 and L <= r <= rows - L - 1, is written:
//   derivative_mag  the strength byte of every pixel of the window (not
//                   written when the span is empty);
//   magnitude       the strength byte where suppression keeps the pixel;
//   orientation     the angle byte where suppression keeps the pixel.
// An image with cols <= 2L or rows <= 2L has an empty window.
//
// Prints on report (nothing when it is null), in order: the 4 * L kernel
// lines, "canny_core: smooth pic", "canny_core: find grad" and "canny_core:
// non-maximum suppression".
// Returns false after printing "can't alloc gsmooth_x", "can't alloc
// gsmooth_y", "can't alloc x" or "can't alloc y" when a working array cannot
// be allocated; at most three rows x cols float arrays exist at a time.
bool canny_core(double sigma, std::int32_t cols, std::int32_t rows,
                std::span<const std::uint8_t> data, std::span<std::uint8_t> derivative_mag,
                std::span<std::uint8_t> magnitude, std::span<std::uint8_t> orientation,
                std::FILE* report);
