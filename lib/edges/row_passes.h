#pragma once
// The per-row passes of the edge detector, which canny_core runs on a few
// rows at a time as it moves down the image. Each pass exists in forms that
// give identical bits:
//
//   plain   one pixel after another, calling hypot and atan2: the form the
//           tests hold the others to;
//   fast    the same loops with gradient_length and fast_angle_byte
//           (gradient_math.h) in place of the two library calls;
//   avx2    four doubles at a time (AVX2, chosen at run time): the same
//           operations in the same order per pixel, so the same roundings.
//
// Precision: every sum is accumulated in double in the order of the taps,
// from the tap at distance 0 (smoothing) or from 0.0 (derivatives), and
// rounded once to float.

#include <cstddef>
#include <cstdint>

#include "edges/canny_core.h"

// The taps of one output row. For smoothing, near[k] and far[k] point at the
// byte rows k taps before and after the centre row (k = 1 .. L - 1; index 0
// unused), each indexed like `centre`; for a derivative, near[k] and far[k]
// point at the float rows k taps before and after.
template <class T>
struct row_taps {
    const T* centre = nullptr;  // smoothing only
    const T* near[max_kernel_length] = {};
    const T* far[max_kernel_length] = {};
    double* sums = nullptr;  // width doubles of working space
};

// One row of non-maximum suppression: the gradient of row r and the
// magnitudes of rows r - 1, r and r + 1, all indexed by column, and the
// columns c0 .. c1 to decide (c0 - 1 and c1 + 1 must be readable in the
// magnitude rows). Outputs indexed by column as well:
//   derivative_mag  strength byte of every column (skipped when null);
//   magnitude       strength byte where kept, 0 elsewhere;
//   orientation     angle byte where kept, 0 elsewhere (skipped when null);
//   starts          the columns, in order, of kept pixels whose strength is
//                   at least start_high (skipped when null); the count is
//                   returned.
struct suppression_row {
    const float* gx = nullptr;
    const float* gy = nullptr;
    const double* up = nullptr;
    const double* mid = nullptr;
    const double* down = nullptr;
    std::int32_t c0 = 0, c1 = -1;
    std::uint8_t* derivative_mag = nullptr;
    std::uint8_t* magnitude = nullptr;
    std::uint8_t* orientation = nullptr;
    std::int32_t* starts = nullptr;
    std::int32_t start_high = 256;
    // For suppress_estimated, in place of up, mid and down: the gradients of
    // rows r - 1 and r + 1 and the estimates of the three rows, indexed by
    // column like gx (columns c0 - 1 .. c1 + 1 readable).
    const float* gx_up = nullptr;
    const float* gy_up = nullptr;
    const float* gx_down = nullptr;
    const float* gy_down = nullptr;
    const float* up_estimate = nullptr;
    const float* mid_estimate = nullptr;
    const float* down_estimate = nullptr;
};

// One implementation of every pass.
struct row_kernels {
    // out[i] = centre[i] * G[0] + sum over k of (near[k][i] + far[k][i]) * G[k],
    // the pair of bytes added as integers; i from 0 to width - 1.
    void (*smooth)(const kernel& kern, const row_taps<std::uint8_t>& taps, std::size_t width,
                   float* out);
    // The same smoothing from rows of the bytes widened to double (the sum of
    // two bytes is the same integer either way); null where a path has no
    // such form. Widening each image row once, for all the 2L - 1 rows that
    // read it, saves a conversion per tap.
    void (*smooth_widened)(const kernel& kern, const row_taps<double>& taps, std::size_t width,
                           float* out);
    // out[i] = bytes[i] as a double, i < n (null with smooth_widened).
    void (*widen)(const std::uint8_t* bytes, std::size_t n, double* out);
    // out[i] = sum over k of (near[k][i] - far[k][i]) * dG[k], the difference
    // in float.
    void (*derive)(const kernel& kern, const row_taps<float>& taps, std::size_t width, float* out);
    // m[i] = hypot(gx[i], gy[i]) in double.
    void (*magnitudes)(const float* gx, const float* gy, std::size_t width, double* m);
    // Returns the number of starts written.
    std::int32_t (*suppress)(const suppression_row& row);
    // The blocks of eight pixels that may reach a strength: any[b] = 1 when
    // some i from 8b to 8b + 7 (and below width) has gx[i] * gx[i] +
    // gy[i] * gy[i], in float, not below floor_sq (a NaN counts as
    // reaching), else 0. Returns the number of blocks set.
    std::int32_t (*reach)(const float* gx, const float* gy, std::size_t width, float floor_sq,
                          std::uint8_t* any);
    // m[i] = sqrt(gx[i] * gx[i] + gy[i] * gy[i]) in float: an estimate of the
    // magnitude. Null, with suppress_estimated, where a path has no such
    // form.
    void (*estimates)(const float* gx, const float* gy, std::size_t width, float* m);
    // suppress with the same outputs, deciding each pixel from the estimates
    // where they are provably far enough from every border of the decision
    // and of the strength byte, and from exact magnitudes of the pixel and
    // its neighbours, made on the spot, elsewhere.
    std::int32_t (*suppress_estimated)(const suppression_row& row);
};

// The bound of the reach pass for strength byte least (1 to 255): (least /
// 7)^2 lowered by a relative 2^-20. Where gx^2 + gy^2 in float lies below it,
// the magnitude m is below least / 7 by a relative 2^-22 at least (the
// float products and sum take at most 3 * 2^-24 off the square, rounding
// the bound adds 2^-24, underflow loses under 2^-148 against a bound of at
// least 0.02, and hypot or gradient_length is within an ulp of m), so 7 m
// rounds to a double below least and the strength byte is below least.
float reach_floor(std::int32_t least);

// The passes of one path. fast and avx2 use the library's hypot instead of
// gradient_length when hypot_fast is false (the start-up check failed); an
// avx2 request on a processor without AVX2 gives fast.
row_kernels select_row_kernels(vector_path path, bool hypot_fast);

// True when the processor runs AVX2 code.
bool cpu_has_avx2();

// The suppression of the fast path, one pixel at a time (the AVX2 form
// finishes a row with it).
std::int32_t suppress_fast_scalar(const suppression_row& row);

// The reach pass one pixel at a time (the AVX2 form finishes a row with it).
std::int32_t reach_scalar(const float* gx, const float* gy, std::size_t width, float floor_sq,
                          std::uint8_t* any);

// The AVX2 passes (row_passes_avx2.cpp); call only when cpu_has_avx2().
row_kernels avx2_row_kernels(bool hypot_fast);
