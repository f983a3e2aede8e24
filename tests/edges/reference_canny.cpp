/*
 * Finds edges in a grey image in three passes over whole arrays. The first smooths across each
 * derivative direction, the second differentiates the smoothed values along it, and the third
 * keeps a pixel only where its gradient magnitude peaks along the gradient. Pixels too near the
 * border for the kernel stay zero in the outputs, so an image smaller than the kernel gives all
 * zeros. Rounding is part of the result: the float arrays and the order of operations decide the
 * last bits.
 */
#include "tests/edges/reference_canny.h"

#include <cmath>

namespace {

double ref_gaussian(double t, double s) { return std::exp(-(t * t) / ((s + s) * s)); }

}  // namespace

reference_outputs reference_canny(double sigma, int cols, int rows,
                                  const std::vector<std::uint8_t>& data) {
    double G[20] = {};
    double dG[20] = {};
    int L = 0;
    // At least two taps are kept; after that the first weight of 0.005 or less ends the kernel.
    // With sigma 1, offset 3 weighs 0.011 and stays, offset 4 weighs 0.0003 and stops the loop, so
    // L is 4.
    for (int i = 0; i <= 19; ++i) {
        const double a = ref_gaussian(i, sigma);
        if (!(a > 0.005) && i > 1)
            break;
        const double b = ref_gaussian(i - 0.5, sigma);
        const double c = ref_gaussian(i + 0.5, sigma);
        G[i] = ((a + b) + c) / 3 / ((sigma * 6.283185) * sigma);
        // Negative for i of 1 and up, so the left minus right differences below give a positive gx
        // where the image brightens to the right.
        dG[i] = c - b;
        L = i + 1;
    }

    const auto n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    auto idx = [cols](int r, int c) {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
               static_cast<std::size_t>(c);
    };
    std::vector<float> gsx(n, 0.0f), gsy(n, 0.0f), gx(n, 0.0f), gy(n, 0.0f);
    for (int r = L - 1; r <= rows - L; ++r)
        for (int c = L - 1; c <= cols - L; ++c) {
            double sx = data[idx(r, c)] * G[0];
            double sy = data[idx(r, c)] * G[0];
            for (int k = 1; k < L; ++k) {
                sx += (data[idx(r - k, c)] + data[idx(r + k, c)]) * G[k];
                sy += (data[idx(r, c - k)] + data[idx(r, c + k)]) * G[k];
            }
            gsx[idx(r, c)] = static_cast<float>(sx);
            gsy[idx(r, c)] = static_cast<float>(sy);
        }
    for (int r = L - 1; r <= rows - L; ++r)
        for (int c = L - 1; c <= cols - L; ++c) {
            double s = 0.0;
            for (int k = 1; k < L; ++k)
                s += static_cast<double>(gsx[idx(r, c - k)] - gsx[idx(r, c + k)]) * dG[k];
            gx[idx(r, c)] = static_cast<float>(s);
        }
    // One column narrower on each side than the gx pass, so gy stays 0 in columns L - 1 and cols -
    // L, which the suppression still reads as neighbours.
    for (int r = L - 1; r <= rows - L; ++r)
        for (int c = L; c <= cols - L - 1; ++c) {
            double s = 0.0;
            for (int k = 1; k < L; ++k)
                s += static_cast<double>(gsy[idx(r - k, c)] - gsy[idx(r + k, c)]) * dG[k];
            gy[idx(r, c)] = static_cast<float>(s);
        }

    reference_outputs out{std::vector<std::uint8_t>(n), std::vector<std::uint8_t>(n),
                          std::vector<std::uint8_t>(n)};
    auto mag = [&](int r, int c) {
        return std::hypot(static_cast<double>(gx[idx(r, c)]), static_cast<double>(gy[idx(r, c)]));
    };
    for (int r = L; r <= rows - L - 1; ++r)
        for (int c = L; c <= cols - L - 1; ++c) {
            const double x = gx[idx(r, c)];
            const double y = gy[idx(r, c)];
            const double m = mag(r, c);
            const double seven_m = 7 * m;
            // The cap is tested before the cast because converting a double beyond 255 to a byte
            // is undefined.
            const std::uint8_t strength =
                seven_m > 255 ? std::uint8_t{255} : static_cast<std::uint8_t>(seven_m);
            out.derivative_mag[idx(r, c)] = strength;
            const double N = mag(r - 1, c), S = mag(r + 1, c), W = mag(r, c - 1), E = mag(r, c + 1);
            const double NE = mag(r - 1, c + 1), NW = mag(r - 1, c - 1);
            const double SE = mag(r + 1, c + 1), SW = mag(r + 1, c - 1);
            double z, t1, t2;
            // Each case interpolates the magnitude between two neighbours on either side, with all
            // terms multiplied by the larger component to avoid a division. For x = 1, y = 2, z is
            // 2m and t1 is SE + S, twice their mean.
            if (x * y > 0 && std::fabs(x) < std::fabs(y)) {
                z = std::fabs(y * m);
                t1 = std::fabs(x * SE + (y - x) * S);
                t2 = std::fabs(x * NW + (y - x) * N);
            } else if (x * y > 0) {
                z = std::fabs(x * m);
                t1 = std::fabs(y * SE + (x - y) * E);
                t2 = std::fabs(y * NW + (x - y) * W);
            } else if (std::fabs(x) < std::fabs(y)) {
                z = std::fabs(y * m);
                t1 = std::fabs(x * NE - (y + x) * N);
                t2 = std::fabs(x * SW - (y + x) * S);
            } else {
                z = std::fabs(x * m);
                t1 = std::fabs(y * NE - (x + y) * E);
                t2 = std::fabs(y * SW - (x + y) * W);
            }
            // A tie with the t1 side is kept and one with the t2 side dropped, so two equal
            // columns leave only the western one. A zero gradient has z = t2 = 0 and is dropped.
            if (z < t1 || z <= t2)
                continue;
            out.magnitude[idx(r, c)] = strength;
            // Angles from -pi to pi map to 2 through 253, so 0 occurs only where no pixel was
            // kept.
            out.orientation[idx(r, c)] = static_cast<std::uint8_t>(std::atan2(y, x) * 40 + 128);
        }
    return out;
}
