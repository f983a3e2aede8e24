#include "edges/canny_core.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/report.h"

namespace {

struct free_deleter {
    void operator()(float* p) const noexcept { std::free(p); }
};
using float_array = std::unique_ptr<float[], free_deleter>;

// A zero-filled array of n floats, or nullptr when memory cannot be had.
// calloc hands out fresh pages already zero, so the fill costs nothing.
float_array zeroed_floats(std::size_t n) {
    return float_array(static_cast<float*>(std::calloc(n == 0 ? 1 : n, sizeof(float))));
}

// The rectangle of pixels a pass writes: rows r0..r1, columns c0..c1, both
// inclusive; empty when r1 < r0 or c1 < c0.
struct rect {
    std::int32_t r0, r1, c0, c1;
    bool empty() const { return r1 < r0 || c1 < c0; }
    std::size_t width() const { return static_cast<std::size_t>(c1 - c0 + 1); }
};

std::size_t at(std::int32_t r, std::int32_t c, std::size_t cols) {
    return static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c);
}

// Smoothing along each column into gsmooth_x and along each row into
// gsmooth_y, over rows and columns L - 1 to size - L. Per pixel the sum is
// data[p] * G[0], then (pair of bytes, added as integers) * G[k] for k = 1 to
// L - 1, accumulated in double in that order and rounded once to float. A row
// of double accumulators keeps that order per pixel while the inner loops run
// along contiguous memory.
void smooth(const kernel& kern, std::size_t cols, const std::uint8_t* data, rect window,
            float* gsmooth_x, float* gsmooth_y) {
    const std::size_t width = window.width();
    std::vector<double> acc(width);
    for (std::int32_t r = window.r0; r <= window.r1; ++r) {
        const std::uint8_t* row = data + at(r, window.c0, cols);

        for (std::size_t i = 0; i < width; ++i)
            acc[i] = static_cast<double>(row[i]) * kern.G[0];
        for (std::int32_t k = 1; k < kern.length; ++k) {
            const std::uint8_t* up = row - static_cast<std::size_t>(k) * cols;
            const std::uint8_t* down = row + static_cast<std::size_t>(k) * cols;
            const double w = kern.G[k];
            for (std::size_t i = 0; i < width; ++i)
                acc[i] += static_cast<double>(up[i] + down[i]) * w;
        }
        float* out_x = gsmooth_x + at(r, window.c0, cols);
        for (std::size_t i = 0; i < width; ++i)
            out_x[i] = static_cast<float>(acc[i]);

        for (std::size_t i = 0; i < width; ++i)
            acc[i] = static_cast<double>(row[i]) * kern.G[0];
        for (std::int32_t k = 1; k < kern.length; ++k) {
            const std::uint8_t* left = row - k;
            const std::uint8_t* right = row + k;
            const double w = kern.G[k];
            for (std::size_t i = 0; i < width; ++i)
                acc[i] += static_cast<double>(left[i] + right[i]) * w;
        }
        float* out_y = gsmooth_y + at(r, window.c0, cols);
        for (std::size_t i = 0; i < width; ++i)
            out_y[i] = static_cast<float>(acc[i]);
    }
}

// One gradient component: out = sum over k = 1 to L - 1 of (src at k taps
// before minus src at k taps after) * dG[k], a tap being `stride` elements
// (1 for gx along the row, cols for gy down the column). The difference in
// float, the product and the sum in double from 0.0, the result rounded once
// to float. Starting from 0.0 matters: a sum of zeros is +0, never -0, which
// the angle byte of a gradient along -x depends on.
void differentiate(const kernel& kern, std::size_t cols, std::size_t stride, const float* src,
                   rect window, float* out) {
    const std::size_t width = window.width();
    std::vector<double> acc(width);
    for (std::int32_t r = window.r0; r <= window.r1; ++r) {
        const float* row = src + at(r, window.c0, cols);
        for (std::size_t i = 0; i < width; ++i)
            acc[i] = 0.0;
        for (std::int32_t k = 1; k < kern.length; ++k) {
            const float* before = row - static_cast<std::size_t>(k) * stride;
            const float* after = row + static_cast<std::size_t>(k) * stride;
            const double w = kern.dG[k];
            for (std::size_t i = 0; i < width; ++i)
                acc[i] += static_cast<double>(before[i] - after[i]) * w;
        }
        float* dst = out + at(r, window.c0, cols);
        for (std::size_t i = 0; i < width; ++i)
            dst[i] = static_cast<float>(acc[i]);
    }
}

// Gradient magnitudes of row r, columns c0..c1, into m (indexed by column).
void magnitude_row(const float* gx, const float* gy, std::size_t cols, std::int32_t r,
                   std::int32_t c0, std::int32_t c1, double* m) {
    for (std::int32_t c = c0; c <= c1; ++c) {
        const std::size_t p = at(r, c, cols);
        m[c] = hypotenuse(static_cast<double>(gx[p]), static_cast<double>(gy[p]));
    }
}

// Non-maximum suppression over the window. The pixel's magnitude is compared
// with the magnitudes interpolated on the gradient line on either side of it,
// t1 and t2; z and both t are scaled by the larger component to save the
// division. The case picks the two neighbours the line crosses on each side:
//
//   gx*gy >  0, |gx| <  |gy|  A: S and SE / N and NW
//   gx*gy >  0, |gx| >= |gy|  B: E and SE / W and NW
//   gx*gy <= 0, |gx| <  |gy|  C: N and NE / S and SW
//   gx*gy <= 0, |gx| >= |gy|  D: E and NE / W and SW
//
// A pixel is dropped when z < t1 or z <= t2: a tie on the t1 side keeps it, a
// tie on the t2 side drops it, so of two equal middle pixels of a straight
// step the western (case D) or southern (case C) one survives, and gx = gy = 0
// (case D, z = t2 = 0) never survives to reach atan2.
//
// Neighbour magnitudes come from three rolling rows of doubles, so each
// hypotenuse is taken once per pixel rather than nine times.
void suppress(std::size_t cols, const float* gx, const float* gy, rect window,
              std::uint8_t* derivative_mag, std::uint8_t* magnitude, std::uint8_t* orientation) {
    const std::int32_t m0 = window.c0 - 1;
    const std::int32_t m1 = window.c1 + 1;
    std::vector<double> rows_buffer(3 * cols);
    double* up = rows_buffer.data();
    double* mid = up + cols;
    double* down = mid + cols;
    magnitude_row(gx, gy, cols, window.r0 - 1, m0, m1, up);
    magnitude_row(gx, gy, cols, window.r0, m0, m1, mid);
    for (std::int32_t r = window.r0; r <= window.r1; ++r) {
        magnitude_row(gx, gy, cols, r + 1, m0, m1, down);
        for (std::int32_t c = window.c0; c <= window.c1; ++c) {
            const std::size_t p = at(r, c, cols);
            const double x = static_cast<double>(gx[p]);
            const double y = static_cast<double>(gy[p]);
            const double m = mid[c];
            const std::uint8_t strength = strength_byte(m);
            if (derivative_mag != nullptr)
                derivative_mag[p] = strength;

            double z, t1, t2;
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
            if (z < t1 || z <= t2)
                continue;
            magnitude[p] = strength;
            orientation[p] = angle_byte(x, y);
        }
        double* spare = up;
        up = mid;
        mid = down;
        down = spare;
    }
}

}  // namespace

double gaussian(double t, double s) { return std::exp(-(t * t) / ((s + s) * s)); }

double hypotenuse(double u, double v) { return std::hypot(u, v); }

kernel make_kernel(double sigma, std::FILE* report) {
    kernel kern;
    std::int32_t i = 0;
    for (; i < max_kernel_length; ++i) {
        const double t = static_cast<double>(i);
        const double a = gaussian(t, sigma);
        // "Not greater than" rather than "<=": a NaN also ends the kernel.
        if (!(a > 0.005) && i > 1)
            break;
        const double b = gaussian(t - 0.5, sigma);
        const double c = gaussian(t + 0.5, sigma);
        const double d = gaussian(t, sigma * 0.5);
        kern.G[i] = ((a + b) + c) / 3 / ((sigma * 6.283185) * sigma);
        kern.dG[i] = c - b;
        kern.D2G[i] = d * 1.6 - a;
        if (report != nullptr) {
            report_printf(report, "a,b,c: %lf,%lf,%lf\n", a, b, c);
            report_printf(report, "G[%d]: %lf\n", i, kern.G[i]);
            report_printf(report, "dG[%d]: %lf\n", i, kern.dG[i]);
            report_printf(report, "D2G[%d]: %lf\n", i, kern.D2G[i]);
        }
    }
    kern.length = i;
    return kern;
}

bool sigma_in_range(double sigma) {
    if (!(sigma > 0.0))
        return false;
    const kernel kern = make_kernel(sigma, nullptr);
    // Largest smoothed value: a white image, every weight taken twice but
    // the centre one. Largest derivative: that value times the sum of |dG|,
    // since each difference is of two smoothed values between 0 and it.
    double gain = 0.0;
    double slope = 0.0;
    for (std::int32_t k = 0; k < kern.length; ++k) {
        if (!std::isfinite(kern.G[k]) || !std::isfinite(kern.dG[k]))
            return false;
        gain += (k == 0 ? 1.0 : 2.0) * kern.G[k];
        slope += std::fabs(kern.dG[k]);
    }
    const double smooth_bound = 255.0 * gain;
    const double gradient_bound = smooth_bound * slope;
    return smooth_bound <= static_cast<double>(FLT_MAX) &&
           gradient_bound <= static_cast<double>(FLT_MAX);
}

std::uint8_t strength_byte(double m) {
    const double s = 7.0 * m;
    if (s >= 255.0)
        return 255;
    if (s > 0.0)
        return static_cast<std::uint8_t>(s);
    return 0;
}

std::uint8_t angle_byte(double gx, double gy) {
    const double v = std::atan2(gy, gx) * 40.0 + 128.0;
    // atan2 lies in [-pi, pi], so v lies in [2.34, 253.67]; the test only
    // keeps a NaN away from the cast.
    if (!(v >= 0.0 && v < 256.0))
        return 0;
    return static_cast<std::uint8_t>(v);
}

bool canny_core(double sigma, std::int32_t cols, std::int32_t rows,
                std::span<const std::uint8_t> data, std::span<std::uint8_t> derivative_mag,
                std::span<std::uint8_t> magnitude, std::span<std::uint8_t> orientation,
                std::FILE* report) {
    const kernel kern = make_kernel(sigma, report);
    const std::int32_t L = kern.length;
    // A deviation of 0, not a number, or too small for single precision has
    // no usable kernel (0/0, or weights beyond the float range): no pixel
    // then has a gradient, and the outputs stay 0.
    const bool usable = sigma_in_range(sigma);
    const std::size_t ucols = static_cast<std::size_t>(cols);
    const std::size_t pixels = ucols * static_cast<std::size_t>(rows);

    // Smoothing and the x derivative: rows and columns L - 1 to size - L.
    // The y derivative: the same rows, columns L to cols - L - 1, one fewer
    // on each side. Suppression: rows and columns L to size - L - 1, so every
    // neighbour lies in the smoothed rectangle.
    const rect smoothed{L - 1, rows - L, L - 1, cols - L};
    const rect y_window{L - 1, rows - L, L, cols - L - 1};
    const rect window{L, rows - L - 1, L, cols - L - 1};

    report_printf(report, "canny_core: smooth pic\n");
    float_array gsmooth_x = zeroed_floats(pixels);
    if (!gsmooth_x) {
        report_printf(report, "can't alloc gsmooth_x\n");
        return false;
    }
    float_array gsmooth_y = zeroed_floats(pixels);
    if (!gsmooth_y) {
        report_printf(report, "can't alloc gsmooth_y\n");
        return false;
    }
    if (usable && !smoothed.empty())
        smooth(kern, ucols, data.data(), smoothed, gsmooth_x.get(), gsmooth_y.get());

    report_printf(report, "canny_core: find grad\n");
    float_array gx = zeroed_floats(pixels);
    if (!gx) {
        report_printf(report, "can't alloc x\n");
        return false;
    }
    if (usable && !smoothed.empty())
        differentiate(kern, ucols, 1, gsmooth_x.get(), smoothed, gx.get());
    gsmooth_x.reset();
    float_array gy = zeroed_floats(pixels);
    if (!gy) {
        report_printf(report, "can't alloc y\n");
        return false;
    }
    if (usable && !y_window.empty())
        differentiate(kern, ucols, ucols, gsmooth_y.get(), y_window, gy.get());
    gsmooth_y.reset();

    report_printf(report, "canny_core: non-maximum suppression\n");
    if (usable && !window.empty())
        suppress(ucols, gx.get(), gy.get(), window,
                 derivative_mag.empty() ? nullptr : derivative_mag.data(), magnitude.data(),
                 orientation.data());
    return true;
}
