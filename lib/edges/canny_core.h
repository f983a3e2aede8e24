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
#include <vector>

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

// Which implementation of the row passes runs (row_passes.h). All give the
// same bytes; best is the fastest the processor offers, plain the form
// written pixel by pixel with the library's hypot and atan2.
enum class vector_path {
    plain,  // library hypot and atan2, one pixel at a time
    fast,   // own hypot and arc tangent, one pixel at a time
    avx2,   // own hypot and arc tangent, four pixels at a time (fast without AVX2)
    best,   // avx2 where the processor has it, else fast
};

// The pixels where hysteresis tracking starts, gathered during suppression:
// every kept pixel whose strength byte reaches high, as pixel indices
// r * cols + c in the tracker's order (column by column, each column from
// the top). complete is false when there were more than pixels / 16 of them;
// the list is then empty and the tracker finds them itself.
struct start_pixels {
    std::int32_t high = 255;
    std::vector<std::uint32_t> in_order;
    bool complete = false;
};

// What one run of the detector writes. derivative_mag and orientation may
// be empty (then they are not computed); starts may be null.
//
// least_strength (1 to 255) says that only the strength bytes from it up
// matter: hysteresis with that lower threshold reads nothing else. When it
// is set and derivative_mag and orientation are both empty, magnitude holds
// the bytes of canny_gradients wherever they reach least_strength and may
// stay 0 elsewhere; the start pixels are unchanged. Pixels whose gradient
// is provably too weak (a float bound, row_passes.h) then skip the exact
// magnitude and the suppression. 0 asks for every byte.
struct gradient_outputs {
    std::span<std::uint8_t> derivative_mag;
    std::span<std::uint8_t> magnitude;
    std::span<std::uint8_t> orientation;
    start_pixels* starts = nullptr;
    vector_path path = vector_path::best;
    std::int32_t least_strength = 0;
    // When true, orientation is the memory of data itself (the same rows x
    // cols bytes, which the caller no longer needs as an image): each row of
    // angle bytes is then held back until no pass reads that image row
    // again, and every byte outside the window is cleared at the end. The
    // input is read as if untouched, so every output is the same; data then
    // holds the orientation image. Without it orientation must not overlap
    // data.
    bool orientation_over_data = false;
};

// Runs the detector on data (rows x cols bytes, read only unless
// orientation_over_data) with deviation sigma. When sigma_in_range does not
// hold (0, not a number, or tiny), the kernel lines are still printed but no
// pixel has a gradient: all outputs stay 0. The outputs are rows x cols
// bytes, zero-filled by the caller; only the suppression window, the pixels
// with L <= c <= cols - L - 1 and L <= r <= rows - L - 1, is written:
//   derivative_mag  the strength byte of every pixel of the window;
//   magnitude       the strength byte where suppression keeps the pixel, 0
//                   elsewhere;
//   orientation     the angle byte where suppression keeps the pixel, 0
//                   elsewhere.
// An image with cols <= 2L or rows <= 2L has an empty window.
//
// The passes run on rows: the smoothing along rows into a ring of 2L - 1
// rows, the smoothing down columns, both derivatives and the magnitudes (or
// their single-precision estimates, row_passes.h) of one row at a time,
// suppression of a row above; so besides the outputs about (6L + 20) x cols
// x 4 bytes of working rows exist, and each pixel sees exactly the
// operations, in the same order, of the passes over whole images (the
// estimates only choose which pixels take the exact magnitudes): the
// smoothed values are 0 outside rows and columns L - 1 to size - L, the x
// derivative covers that rectangle, the y derivative the same rows but one
// column fewer on each side.
//
// Prints on report (nothing when it is null), in order: the 4 * L kernel
// lines, "canny_core: smooth pic", "canny_core: find grad" and "canny_core:
// non-maximum suppression". Returns false after printing "can't alloc
// gsmooth_x" when the working rows cannot be allocated.
bool canny_gradients(double sigma, std::int32_t cols, std::int32_t rows,
                     std::span<const std::uint8_t> data, const gradient_outputs& out,
                     std::FILE* report);

// canny_gradients with every output but the start pixels, on the best path;
// derivative_mag and orientation may be empty.
bool canny_core(double sigma, std::int32_t cols, std::int32_t rows,
                std::span<const std::uint8_t> data, std::span<std::uint8_t> derivative_mag,
                std::span<std::uint8_t> magnitude, std::span<std::uint8_t> orientation,
                std::FILE* report);
