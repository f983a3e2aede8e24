#pragma once
// The family of conics through two edge points, tangent there to the edges,
// and the measures of a conic: centre, area, axis ratio and orientation.
//
// A conic is A x^2 + 2B xy + C y^2 + 2D x + 2E y + F = 0 in frame
// coordinates (x along the columns, y down the rows, the image is the unit
// square). The member of the family for parameter lambda is
//     S = L0^2 - lambda * L1 * L2,
// L0 the chord line through both points, L1 and L2 the tangent lines at
// them. For 0 < lambda < lambda_max the members are ellipses; lambda_max
// gives a parabola. Every step below is single precision unless it says
// double: the votes depend on exactly where the rounding happens.

#include <cmath>

// Coefficients in the order the measures take them.
struct conic_coeffs {
    float A, C, F, E, D, B;
};

// The lambda-independent parts of one pair's family, formed once per pair.
// Each field is exactly the subexpression that a member needs, so a member
// built from it is bit for bit the member built from the points.
struct conic_family {
    float aa, nxx;  // a0^2, n1x*n2x
    float bb, nyy;  // b0^2, n1y*n2y
    float cc, k1, k2;
    double e0, e1;  // c0*b0 and n1y*k2 + n2y*k1, formed in single, widened
    double d0, d1;  // c0*a0 and n1x*k2 + n2x*k1
    double b0, b1;  // a0*b0 and n1x*n2y + n2x*n1y
};

inline conic_family make_family(float x1, float y1, float n1x, float n1y, float x2, float y2,
                                float n2x, float n2y) {
    const float a0 = y1 - y2;
    const float b0 = x2 - x1;
    const float c0 = x1 * y2 - x2 * y1;
    const float k1 = n1x * x1 + n1y * y1;
    const float k2 = n2x * x2 + n2y * y2;
    conic_family f;
    f.aa = a0 * a0;
    f.nxx = n1x * n2x;
    f.bb = b0 * b0;
    f.nyy = n1y * n2y;
    f.cc = c0 * c0;
    f.k1 = k1;
    f.k2 = k2;
    f.e0 = static_cast<double>(c0 * b0);
    f.e1 = static_cast<double>(n1y * k2 + n2y * k1);
    f.d0 = static_cast<double>(c0 * a0);
    f.d1 = static_cast<double>(n1x * k2 + n2x * k1);
    f.b0 = static_cast<double>(a0 * b0);
    f.b1 = static_cast<double>(n1x * n2y + n2x * n1y);
    return f;
}

// The member for one lambda. The half coefficients E, D, B sum in double
// (lambda * 0.5 times the single-precision bracket) and round to single.
inline conic_coeffs family_member(const conic_family& f, float lambda) {
    const double half = static_cast<double>(lambda) * 0.5;
    conic_coeffs c;
    c.A = f.aa - lambda * f.nxx;
    c.C = f.bb - lambda * f.nyy;
    c.F = f.cc - (lambda * f.k1) * f.k2;
    c.E = static_cast<float>(f.e0 + half * f.e1);
    c.D = static_cast<float>(f.d0 + half * f.d1);
    c.B = static_cast<float>(f.b0 - half * f.b1);
    return c;
}

// The member for lambda of the family through point 1 with normal n1 and
// point 2 with normal n2.
inline conic_coeffs intermed_calc(float x1, float y1, float n1x, float n1y, float x2, float y2,
                                  float n2x, float n2y, float lambda) {
    return family_member(make_family(x1, y1, n1x, n1y, x2, y2, n2x, n2y), lambda);
}

// The parabola value of the family: (p1 * 4) * p2 / (w * w) with
// p1 = d.n1, p2 = -d.n2 (d from point 1 to point 2) and w = n1 x n2.
// Parallel normals divide by zero (infinite or not a number).
inline float lambda_range(float x1, float y1, float n1x, float n1y, float x2, float y2, float n2x,
                          float n2y) {
    const float p1 = (x2 - x1) * n1x + (y2 - y1) * n1y;
    const float p2 = (x1 - x2) * n2x + (y1 - y2) * n2y;
    const float w = n1x * n2y - n2x * n1y;
    return (p1 * 4.0f) * p2 / (w * w);
}

// The point where both partial derivatives vanish (x first).
inline void center(float& x0, float& y0, const conic_coeffs& c) {
    const float g = c.A * c.C - c.B * c.B;
    x0 = (c.B * c.E - c.C * c.D) / g;
    y0 = (c.B * c.D - c.A * c.E) / g;
}

// k = h / g - F: minus the conic's value at its centre, so that the ellipse
// reads A u^2 + 2B uv + C v^2 = k around the centre.
inline float center_offset(const conic_coeffs& c) {
    const float g = c.A * c.C - c.B * c.B;
    const float h = ((c.A * c.E) * c.E - ((c.B + c.B) * c.E) * c.D) + (c.C * c.D) * c.D;
    return h / g - c.F;
}

inline constexpr double pi = 3.141592653589793;

// pi |k| / sqrt(A C - B^2), in frame units (the frame has area 1); the
// square root and the product with pi in double. Not a number for a
// hyperbola.
inline float area(const conic_coeffs& c) {
    const float g = c.A * c.C - c.B * c.B;
    const float k = center_offset(c);
    const double root = std::sqrt(static_cast<double>(g));
    const double q = (static_cast<double>(k) * pi) / root;
    // Both quotients are formed and one selected, rather than a branch, so
    // that loops over many members vectorise.
    const double q_neg = (static_cast<double>(k) * -pi) / root;
    return static_cast<float>(q > 0 ? q : q_neg);
}

// Eigenvalues of [[a, c], [c, b]], the larger into l1: the mean and the
// radius in double from single-precision sums and products.
inline void eigen_value(float& l1, float& l2, float a, float b, float c) {
    const double mean = static_cast<double>(a + b) / 2.0;
    const double r2 = static_cast<double>((a - b) * (a - b)) / 4.0 + static_cast<double>(c * c);
    const double r = std::sqrt(r2);
    l1 = static_cast<float>(mean + r);
    l2 = static_cast<float>(mean - r);
}

// Semi-major over semi-minor axis: at least 1 for a real ellipse, 1 for a
// circle, not a number or infinite for a conic that is no ellipse.
inline float eccen(const conic_coeffs& c) {
    const float k = center_offset(c);
    float l1, l2;
    eigen_value(l1, l2, c.A / k, c.C / k, c.B / k);
    return static_cast<float>((1.0 / std::sqrt(static_cast<double>(l2))) /
                              (1.0 / std::sqrt(static_cast<double>(l1))));
}

// The slope vy / vx of the eigenvector of the smaller eigenvalue, whose arc
// tangent orientation() is.
inline float orientation_ratio(const conic_coeffs& c) {
    const float k = center_offset(c);
    float l1, l2;
    eigen_value(l1, l2, c.A / k, c.C / k, c.B / k);
    const float t = l2 - c.A / k;
    const float n =
        static_cast<float>(std::sqrt(static_cast<double>(((c.B / k) * c.B) / k + t * t)));
    const float vx = (c.B / n) / k;
    const float vy = t / n;
    return vy / vx;
}

// Angle of the major axis from the x axis towards y, in -pi/2 .. pi/2: the
// arc tangent of the eigenvector of the smaller eigenvalue. Not a number when
// B is 0 and the major axis lies along x.
inline float orientation(const conic_coeffs& c) {
    return static_cast<float>(std::atan(static_cast<double>(orientation_ratio(c))));
}
