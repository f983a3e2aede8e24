#include "edges/gradient_math.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

#include "edges/canny_core.h"

namespace {

// ax >= ay > ax * 2^-54, both finite and between 2^-459 and 2^511: the
// rounded square root of ax^2 + ay^2, corrected by the rounding error of the
// sum, which two products recover. Which pair of products depends on whether
// h reaches 2 ay; each operation rounds on its own (no fused multiply-add).
double corrected_root(double ax, double ay) {
    const double h = std::sqrt(ax * ax + ay * ay);
    double t1, t2;
    if (h <= ay + ay) {
        const double d = h - ay;
        t1 = ((d + d) - ax) * ax;
        t2 = (d - ((ax - ay) + (ax - ay))) * d;
    } else {
        const double d = h - ax;
        t1 = (d + d) * (ax - (ay + ay));
        t2 = (4.0 * d - ay) * ay + d * d;
    }
    return h - (t1 + t2) / (h + h);
}

constexpr double pi_d = 3.141592653589793;

double atan_ratio(double w) {
    double p = atan_ratio_coefficients[0];
    for (std::size_t i = 1; i < std::size(atan_ratio_coefficients); ++i)
        p = p * w + atan_ratio_coefficients[i];
    return p;
}

// Pairs on which the fast forms must agree with the library, as raw float
// bits so that each is exactly the value meant. The first groups are the
// hard ones: where the corrected root differs from sqrt(x*x + y*y), where
// hypot is not correctly rounded, the two sides of h = 2 ay (solutions of
// x^2 - 3 y^2 = 1 and = -2), the sum border ay = ax * 2^-54, zeros,
// subnormals and the largest floats.
struct float_pair {
    float x, y;
};

constexpr float_pair hypot_cases[] = {
    {0x1.444c2p+7f, -0x1.8007cep+6f},
    {0x1.5365ep+6f, 0x1.754fe8p+6f},
    {0x1.55b65p+4f, 0x1.64e228p+6f},
    {-0x1.67a692p+6f, 0x1.3709p+3f},
    {0x1.3f0894p+7f, 0x1.5914b4p+7f},
    {0x1.5adaacp+7f, 0x1.5a298p+7f},
    {0x1.1a6d1p+6f, -0x1.5b9594p+7f},
    {-0x1.3ea1ecp+7f, 0x1.9a68ap+6f},
    {0x1.9fc174p+23f, 0x1.e012c4p+22f},
    {0x1.9fc174p+3f, 0x1.e012c4p+2f},
    {0x1.305ab2p+23f, 0x1.5f7024p+22f},
    {0x1.305ab2p-7f, 0x1.5f7024p-8f},
    {0x1.bd9b08p+21f, 0x1.01454p+21f},
    {0x1.4634b8p+21f, 0x1.78ab9p+20f},
    {1.0f, 0x1p-54f},
    {1.0f, 0x1.000002p-54f},
    {0x1p+100f, 0x1.fffffep+45f},
    {0x1p-100f, 0x1p-126f},
    {0.0f, 0.0f},
    {0.0f, 3.0f},
    {-0.0f, -2.5f},
    {5.0f, -0.0f},
    {0x1p-149f, 0x1p-149f},
    {0x1p-149f, 0.0f},
    {0x1.fffffcp-127f, 0x1p-140f},
    {FLT_MAX, FLT_MAX},
    {FLT_MAX, 1.0f},
    {-FLT_MAX, 0x1p+100f},
    {1.0f, 1.0f},
    {3.0f, 4.0f},
    {5.0f, 12.0f},
    {0.1f, 0.2f},
};

// A fixed pseudo-random float pair: gradient-like values from -300 to 300
// for even i, any finite float for odd i.
float_pair scrambled_pair(std::uint32_t i) {
    auto mix = [](std::uint32_t v) {
        v ^= v >> 16;
        v *= 0x7feb352dU;
        v ^= v >> 15;
        v *= 0x846ca68bU;
        v ^= v >> 16;
        return v;
    };
    const std::uint32_t a = mix(2 * i + 1), b = mix(2 * i + 2);
    if (i % 2 == 0)
        return {static_cast<float>(static_cast<double>(a) / 4294967296.0 * 600.0 - 300.0),
                static_cast<float>(static_cast<double>(b) / 4294967296.0 * 600.0 - 300.0)};
    const std::uint32_t ea = (a & 0x807fffffU) | ((a >> 23) % 254 + 1) << 23;
    const std::uint32_t eb = (b & 0x807fffffU) | ((b >> 23) % 254 + 1) << 23;
    float x, y;
    std::memcpy(&x, &ea, sizeof x);
    std::memcpy(&y, &eb, sizeof y);
    return {x, y};
}

constexpr std::uint32_t scrambled_count = 512;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

double gradient_length(float x, float y) {
    double ax = std::fabs(static_cast<double>(x));
    double ay = std::fabs(static_cast<double>(y));
    if (ay > ax) {
        const double t = ax;
        ax = ay;
        ay = t;
    }
    if (!(ax <= static_cast<double>(FLT_MAX)))
        return std::hypot(static_cast<double>(x), static_cast<double>(y));
    if (ay <= ax * 0x1p-54)
        return ax + ay;
    return corrected_root(ax, ay);
}

bool hypot_matches_library() {
    // Through a volatile pointer: with constant arguments the compiler would
    // otherwise fold hypot itself, correctly rounded, which is not what the
    // library returns for the hard cases.
    double (*volatile library_hypot)(double, double) = std::hypot;
    auto agrees = [library_hypot](float_pair p) {
        const double want = library_hypot(static_cast<double>(p.x), static_cast<double>(p.y));
        return same_bits(gradient_length(p.x, p.y), want) &&
               same_bits(gradient_length(p.y, p.x), want);
    };
    for (const float_pair& p : hypot_cases)
        if (!agrees(p))
            return false;
    for (std::uint32_t i = 0; i < scrambled_count; ++i)
        if (!agrees(scrambled_pair(i)))
            return false;
    return true;
}

double angle_value_estimate(double gx, double gy) {
    const double ax = std::fabs(gx), ay = std::fabs(gy);
    const bool steep = ay > ax;
    const double a = steep ? ax : ay;  // a / b = t, 0 <= t <= 1
    const double b = steep ? ay : ax;
    // Above tan(pi/8), atan(t) = pi/4 + atan((t - 1) / (t + 1)), and
    // (t - 1) / (t + 1) = (a - b) / (a + b): one division either way.
    const bool upper = a > tan_pi_8 * b;
    const double u = upper ? (a - b) / (a + b) : a / b;
    double theta = u * atan_ratio(u * u);
    if (upper)
        theta = theta + pi_d / 4;
    if (steep)
        theta = pi_d / 2 - theta;
    if (std::signbit(gx))
        theta = pi_d - theta;
    if (std::signbit(gy))
        theta = -theta;
    return theta * 40.0 + 128.0;
}

std::uint8_t fast_angle_byte(double gx, double gy) {
    const double v = angle_value_estimate(gx, gy);
    const double whole = std::floor(v);
    if (!(v - whole > angle_byte_margin && v - whole < 1.0 - angle_byte_margin))
        return angle_byte(gx, gy);
    return static_cast<std::uint8_t>(whole);
}

bool angle_matches_library() {
    // angle_byte through a volatile pointer, for the reason given above.
    std::uint8_t (*volatile library_byte)(double, double) = angle_byte;
    auto agrees = [library_byte](double x, double y) {
        return fast_angle_byte(x, y) == library_byte(x, y);
    };
    // Directions 1e-9 radian either side of every byte border, at two
    // lengths, then the axes and diagonals and the pseudo-random pairs.
    for (int b = 3; b <= 253; ++b) {
        const double border = (b - 128) / 40.0;
        for (const double off : {-1e-9, 1e-9})
            for (const double len : {1.0, 37.5})
                if (!agrees(len * std::cos(border + off), len * std::sin(border + off)))
                    return false;
    }
    constexpr double axes[][2] = {{1, 0},     {0, 1},     {-1, 0},      {0, -1},    {1, 1},
                                  {-1, 1},    {1, -1},    {-1, -1},     {-1, -0.0}, {-0.0, 1},
                                  {-0.0, -1}, {3, 1e-30}, {-3, -1e-30}, {1e-30, -3}};
    for (const auto& a : axes)
        if (!agrees(a[0], a[1]))
            return false;
    for (std::uint32_t i = 0; i < scrambled_count; ++i) {
        const float_pair p = scrambled_pair(i);
        if ((p.x != 0.0f || p.y != 0.0f) &&
            !agrees(static_cast<double>(p.x), static_cast<double>(p.y)))
            return false;
    }
    return true;
}
