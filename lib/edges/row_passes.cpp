/*
 * Scalar forms of the per-row passes, and the choice of which set of passes the detector runs.
 * Smoothing and derivation add their weighted taps in the caller's working row of doubles and
 * round to float at the end. The gradients they yield feed the magnitude pass, and suppression
 * then compares each magnitude with its neighbours in three rows. The reach pass works from the
 * gradients alone. The AVX2 code finishes its rows with two of these functions, so a change to
 * their arithmetic must be made in both places.
 */
#include "edges/row_passes.h"

#include <cmath>

#include "edges/gradient_math.h"

namespace {

// A row of double sums, one per pixel, with the taps added in their order:
// the per-pixel order of the plain passes, while the inner loops run along
// contiguous memory and vectorise at the baseline instruction set.
void smooth_plain(const kernel& kern, const row_taps<std::uint8_t>& taps, std::size_t width,
                  float* out) {
    double* acc = taps.sums;
    for (std::size_t i = 0; i < width; ++i)
        acc[i] = static_cast<double>(taps.centre[i]) * kern.G[0];
    for (std::int32_t k = 1; k < kern.length; ++k) {
        const std::uint8_t* near = taps.near[k];
        const std::uint8_t* far = taps.far[k];
        const double w = kern.G[k];
        for (std::size_t i = 0; i < width; ++i)
            acc[i] += static_cast<double>(near[i] + far[i]) * w;
    }
    for (std::size_t i = 0; i < width; ++i)
        out[i] = static_cast<float>(acc[i]);
}

// The centre row is never read, so the sum starts from zero and index 0 of dG has no effect. Each
// difference is taken in float before it is widened; subtracting in double would round differently
// from the AVX2 form.
void derive_plain(const kernel& kern, const row_taps<float>& taps, std::size_t width, float* out) {
    double* acc = taps.sums;
    for (std::size_t i = 0; i < width; ++i)
        acc[i] = 0.0;
    for (std::int32_t k = 1; k < kern.length; ++k) {
        const float* near = taps.near[k];
        const float* far = taps.far[k];
        const double w = kern.dG[k];
        for (std::size_t i = 0; i < width; ++i)
            acc[i] += static_cast<double>(near[i] - far[i]) * w;
    }
    for (std::size_t i = 0; i < width; ++i)
        out[i] = static_cast<float>(acc[i]);
}

void magnitudes_library(const float* gx, const float* gy, std::size_t width, double* m) {
    for (std::size_t i = 0; i < width; ++i)
        m[i] = hypotenuse(static_cast<double>(gx[i]), static_cast<double>(gy[i]));
}

void magnitudes_fast(const float* gx, const float* gy, std::size_t width, double* m) {
    for (std::size_t i = 0; i < width; ++i)
        m[i] = gradient_length(gx[i], gy[i]);
}

// The suppression test of canny_core.h, pixel by pixel; angle computes the
// angle byte of a kept pixel.
template <std::uint8_t (*angle)(double, double)>
std::int32_t suppress_scalar(const suppression_row& row) {
    std::int32_t starts = 0;
    const double* up = row.up;
    const double* mid = row.mid;
    const double* down = row.down;
    // An empty range (c0 above c1) writes nothing and returns 0, which the AVX2 form relies on
    // when no columns are left over.
    for (std::int32_t c = row.c0; c <= row.c1; ++c) {
        const double x = static_cast<double>(row.gx[c]);
        const double y = static_cast<double>(row.gy[c]);
        const double m = mid[c];
        const std::uint8_t strength = strength_byte(m);
        if (row.derivative_mag != nullptr)
            row.derivative_mag[c] = strength;

        double z, t1, t2;
        // Both sides are scaled by the larger component, which avoids a division. With x = 3 and y
        // = 1, z is 3m and t1 is down[c + 1] + 2 * mid[c + 1], so m is in effect compared with a
        // weighted mean of two neighbours. A zero product takes the else branch.
        if (x * y > 0.0) {
            if (std::fabs(x) < std::fabs(y)) {
                z = std::fabs(y * m);
                t1 = std::fabs(x * down[c + 1] + (y - x) * down[c]);
                t2 = std::fabs(x * up[c - 1] + (y - x) * up[c]);
            } else {
                z = std::fabs(x * m);
                t1 = std::fabs(y * down[c + 1] + (x - y) * mid[c + 1]);
                t2 = std::fabs(y * up[c - 1] + (x - y) * mid[c - 1]);
            }
        } else {
            if (std::fabs(x) < std::fabs(y)) {
                z = std::fabs(y * m);
                t1 = std::fabs(x * up[c + 1] - (y + x) * up[c]);
                t2 = std::fabs(x * down[c - 1] - (y + x) * down[c]);
            } else {
                z = std::fabs(x * m);
                t1 = std::fabs(y * up[c + 1] - (x + y) * mid[c + 1]);
                t2 = std::fabs(y * down[c - 1] - (x + y) * mid[c - 1]);
            }
        }
        // Ties are treated unequally so that a plateau is thinned: with y = 0 and equal magnitudes
        // along a row, only the leftmost pixel of the run is kept. A zero gradient gives z = t2 =
        // 0 and is dropped.
        const bool kept = !(z < t1 || z <= t2);
        row.magnitude[c] = kept ? strength : std::uint8_t{0};
        if (row.orientation != nullptr)
            row.orientation[c] = kept ? angle(x, y) : std::uint8_t{0};
        // The default start_high of 256 is above any strength byte, so no column is recorded until
        // a caller lowers it.
        if (kept && row.starts != nullptr && strength >= row.start_high)
            row.starts[starts++] = c;
    }
    return starts;
}

}  // namespace

std::int32_t suppress_fast_scalar(const suppression_row& row) {
    return suppress_scalar<fast_angle_byte>(row);
}

std::int32_t reach_scalar(const float* gx, const float* gy, std::size_t width, float floor_sq,
                          std::uint8_t* any) {
    std::int32_t set = 0;
    // A short last block still gets its own flag: width 20 makes blocks of 8, 8 and 4 pixels, so
    // any needs room for 3 bytes.
    for (std::size_t start = 0; start < width; start += 8) {
        const std::size_t end = start + 8 < width ? start + 8 : width;
        bool reaches = false;
        for (std::size_t i = start; i < end; ++i)
            reaches = reaches || !(gx[i] * gx[i] + gy[i] * gy[i] < floor_sq);
        any[start / 8] = reaches ? 1 : 0;
        set += reaches ? 1 : 0;
    }
    return set;
}

float reach_floor(std::int32_t least) {
    // For least = 70, m is 10 and the bound comes out just under 100.
    const double m = static_cast<double>(least) / 7.0;
    return static_cast<float>(m * m * (1.0 - 0x1p-20));
}

bool cpu_has_avx2() { return __builtin_cpu_supports("avx2") != 0; }

row_kernels select_row_kernels(vector_path path, bool hypot_fast) {
    if (path == vector_path::plain)
        return {smooth_plain,
                nullptr,
                nullptr,
                derive_plain,
                magnitudes_library,
                suppress_scalar<angle_byte>,
                reach_scalar,
                nullptr,
                nullptr};
    // An avx2 or best request without processor support falls through to the fast set below, as
    // does any other path. The initialisers are positional and must follow the field order of
    // row_kernels.
    if ((path == vector_path::avx2 || path == vector_path::best) && cpu_has_avx2())
        return avx2_row_kernels(hypot_fast);
    return {smooth_plain,
            nullptr,
            nullptr,
            derive_plain,
            hypot_fast ? magnitudes_fast : magnitudes_library,
            suppress_scalar<fast_angle_byte>,
            reach_scalar,
            nullptr,
            nullptr};
}
