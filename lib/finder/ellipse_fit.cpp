/*
 * Fits ellipses to weighted points by direct least squares and converts between a conic's six
 * coefficients and an ellipse's centre, semi-axes and angle. The fit centres and scales the
 * points, sums their products into three 3x3 matrices, reduces the problem to a 3x3 eigenproblem,
 * and carries the chosen eigenvector back to image coordinates. The small matrix and cubic helpers
 * serve that path. The remaining functions measure a point's distance from a conic and give
 * points, normals, perimeter and area of an ellipse.
 */
#include "finder/ellipse_fit.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace finder {

namespace {

using vec3 = std::array<double, 3>;
using mat3 = std::array<vec3, 3>;

mat3 multiply(const mat3& a, const mat3& b) {
    mat3 r{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            for (std::size_t k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}

mat3 transpose(const mat3& a) {
    mat3 r{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            r[i][j] = a[j][i];
    return r;
}

double determinant(const mat3& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

std::optional<mat3> inverse(const mat3& m) {
    const double det = determinant(m);
    // Written as a negated comparison so that a NaN determinant is refused along with a vanishing
    // one.
    if (!(std::fabs(det) > 1e-300))
        return std::nullopt;
    mat3 r;
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

vec3 cross(const vec3& a, const vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double norm2(const vec3& v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// The real roots of x^3 + p x^2 + q x + r.
int cubic_roots(double p, double q, double r, double roots[3]) {
    const double a = p / 3.0;
    const double Q = (p * p - 3.0 * q) / 9.0;
    const double R = (2.0 * p * p * p - 9.0 * p * q + 27.0 * r) / 54.0;
    const double Q3 = Q * Q * Q;
    // Three distinct real roots, found by the trigonometric form. For x^3 - 6x^2 + 11x - 6, Q is
    // 1/3 and R is 0, so t is pi/2 and the roots come out as 1, 3, 2: they are not sorted, and
    // callers must compare them.
    if (R * R < Q3) {
        const double t = std::acos(std::clamp(R / std::sqrt(Q3), -1.0, 1.0));
        const double s = -2.0 * std::sqrt(Q);
        roots[0] = s * std::cos(t / 3.0) - a;
        roots[1] = s * std::cos((t + 2.0 * std::numbers::pi) / 3.0) - a;
        roots[2] = s * std::cos((t - 2.0 * std::numbers::pi) / 3.0) - a;
        return 3;
    }
    // A takes the sign opposite to R, so the two magnitudes under the cube root add and no digits
    // cancel. A is zero when Q and R both are, a triple root at -a, and the test on the next line
    // avoids dividing by it.
    const double A = -std::copysign(std::cbrt(std::fabs(R) + std::sqrt(R * R - Q3)), R);
    const double B = A != 0.0 ? Q / A : 0.0;
    roots[0] = (A + B) - a;
    return 1;
}

// A vector spanning the null space of m (rank 2): the largest cross product
// of two of its rows.
vec3 null_vector(const mat3& m) {
    // Each product is perpendicular to two rows, but two nearly parallel rows give a short one
    // dominated by rounding, hence the choice of the longest. If the rank is below 2 all three
    // vanish in exact arithmetic, and the caller has to test for a zero vector.
    const vec3 c[3] = {cross(m[0], m[1]), cross(m[0], m[2]), cross(m[1], m[2])};
    std::size_t best = 0;
    for (std::size_t i = 1; i < 3; ++i)
        if (norm2(c[i]) > norm2(c[best]))
            best = i;
    return c[best];
}

}  // namespace

// Expands (u/a)^2 + (v/b)^2 - 1 in image coordinates, so the value is -1 at the centre, 0 on the
// curve and positive outside. Both semi-axes must be non-zero. With a = 2, b = 1, centre (3, 0)
// and angle 0 this gives A = 0.25, C = 1, D = -1.5, F = 1.25, which is zero at x = 5, y = 0.
conic to_conic(const ellipse& e) {
    const double c = std::cos(e.theta), s = std::sin(e.theta);
    const double ia = 1.0 / (e.a * e.a), ib = 1.0 / (e.b * e.b);
    conic k;
    k.A = c * c * ia + s * s * ib;
    k.B = 2.0 * c * s * (ia - ib);
    k.C = s * s * ia + c * c * ib;
    k.D = -2.0 * k.A * e.cx - k.B * e.cy;
    k.E = -k.B * e.cx - 2.0 * k.C * e.cy;
    k.F = k.A * e.cx * e.cx + k.B * e.cx * e.cy + k.C * e.cy * e.cy - 1.0;
    return k;
}

// Brings an axis direction into (-pi/2, pi/2], as a half turn leaves an ellipse unchanged. fmod
// leaves a value strictly between -pi and pi, so one shift is enough: 3pi/4 becomes -pi/4, and
// -pi/2 becomes pi/2.
double fold_angle(double theta) {
    const double pi = std::numbers::pi;
    theta = std::fmod(theta, pi);
    if (theta <= -pi / 2)
        theta += pi;
    if (theta > pi / 2)
        theta -= pi;
    return theta;
}

std::optional<ellipse> to_ellipse(const conic& k0) {
    conic k = k0;
    const double det = 4.0 * k.A * k.C - k.B * k.B;
    // A positive discriminant marks an ellipse; parabolas, hyperbolas and NaN coefficients stop
    // here. It also makes the division for the centre, where the gradient vanishes, possible.
    if (!(det > 0.0) || !std::isfinite(det))
        return std::nullopt;
    ellipse e;
    e.cx = (k.B * k.E - 2.0 * k.C * k.D) / det;
    e.cy = (k.B * k.D - 2.0 * k.A * k.E) / det;
    double f0 = k.F + 0.5 * (k.D * e.cx + k.E * e.cy);  // the conic's value at the centre
    // Scale so that the quadratic part is positive definite.
    if (k.A < 0.0) {
        k.A = -k.A;
        k.B = -k.B;
        k.C = -k.C;
        f0 = -f0;
    }
    // With the quadratic part positive, the value at the centre is the conic's minimum. Unless it
    // is negative the curve is a single point or has no real points.
    if (!(f0 < 0.0))
        return std::nullopt;
    const double mean = 0.5 * (k.A + k.C);
    const double radius = std::hypot(0.5 * (k.A - k.C), 0.5 * k.B);
    const double big = mean + radius, small = mean - radius;  // eigenvalues of [[A, B/2], [B/2, C]]
    if (!(small > 0.0))
        return std::nullopt;
    // The smaller eigenvalue gives the longer axis, so a >= b. For A = 0.25, C = 1 and f0 = -1 the
    // eigenvalues are 0.25 and 1, giving a = 2 and b = 1.
    e.a = std::sqrt(-f0 / small);
    e.b = std::sqrt(-f0 / big);
    // The eigenvector of the larger eigenvalue lies at half the angle of
    // (A - C, B); the major axis is perpendicular to it.
    e.theta = fold_angle(0.5 * std::atan2(k.B, k.A - k.C) + std::numbers::pi / 2);
    if (!std::isfinite(e.cx) || !std::isfinite(e.cy) || !std::isfinite(e.a) || !std::isfinite(e.b))
        return std::nullopt;
    return e;
}

namespace {

mat3 as_mat3(const double (&m)[3][3]) {
    mat3 out;
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            out[i][j] = m[i][j];
    return out;
}

}  // namespace

scatter_sums scatter_plain(std::span<const weighted_point> points, double mx, double my, double s) {
    scatter_sums out;
    for (const weighted_point& p : points) {
        const double x = (p.x - mx) * s, y = (p.y - my) * s;
        const double q[3] = {x * x, x * y, y * y};
        const double l[3] = {x, y, 1.0};
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) {
                out.quadratic[i][j] += p.w * q[i] * q[j];
                out.mixed[i][j] += p.w * q[i] * l[j];
                out.linear[i][j] += p.w * l[i] * l[j];
            }
    }
    return out;
}

// Must be called only on a processor with AVX2, which scatter checks. The weight is multiplied
// into the first factor before the lanes multiply, matching the left-to-right products of
// scatter_plain; keep the two in step when changing either.
[[gnu::target("avx2")]] scatter_sums scatter_avx2(std::span<const weighted_point> points, double mx,
                                                  double my, double s) {
    // Each row of each matrix one vector (three lanes of four), its sums
    // taken point by point as the plain form takes them.
    __m256d quadratic[3], mixed[3], linear[3];
    for (std::size_t i = 0; i < 3; ++i)
        quadratic[i] = mixed[i] = linear[i] = _mm256_setzero_pd();
    for (const weighted_point& p : points) {
        const double x = (p.x - mx) * s, y = (p.y - my) * s;
        const double q[3] = {x * x, x * y, y * y};
        // The fourth lane is padding, and is dropped when three values of each row are copied out.
        const __m256d qv = _mm256_setr_pd(q[0], q[1], q[2], 0.0);
        const __m256d lv = _mm256_setr_pd(x, y, 1.0, 0.0);
        const double wl[3] = {p.w * x, p.w * y, p.w * 1.0};
        for (std::size_t i = 0; i < 3; ++i) {
            const __m256d wq = _mm256_set1_pd(p.w * q[i]);
            quadratic[i] = _mm256_add_pd(quadratic[i], _mm256_mul_pd(wq, qv));
            mixed[i] = _mm256_add_pd(mixed[i], _mm256_mul_pd(wq, lv));
            linear[i] = _mm256_add_pd(linear[i], _mm256_mul_pd(_mm256_set1_pd(wl[i]), lv));
        }
    }
    scatter_sums out;
    for (std::size_t i = 0; i < 3; ++i) {
        double row[4];
        _mm256_storeu_pd(row, quadratic[i]);
        std::copy(row, row + 3, out.quadratic[i]);
        _mm256_storeu_pd(row, mixed[i]);
        std::copy(row, row + 3, out.mixed[i]);
        _mm256_storeu_pd(row, linear[i]);
        std::copy(row, row + 3, out.linear[i]);
    }
    return out;
}

scatter_sums scatter(std::span<const weighted_point> points, double mx, double my, double s) {
    // Chosen at run time, so the same program also runs on processors without AVX2.
    if (__builtin_cpu_supports("avx2"))
        return scatter_avx2(points, mx, my, s);
    return scatter_plain(points, mx, my, s);
}

// Returns a conic whose overall scale and sign are arbitrary, or nothing where the points do not
// determine an ellipse. Weights enter linearly, as multipliers of the squared residuals.
std::optional<conic> fit_ellipse_conic(std::span<const weighted_point> points) {
    if (points.size() < 6)
        return std::nullopt;
    double sw = 0, mx = 0, my = 0;
    for (const weighted_point& p : points) {
        sw += p.w;
        mx += p.w * p.x;
        my += p.w * p.y;
    }
    if (!(sw > 0.0))
        return std::nullopt;
    mx /= sw;
    my /= sw;
    double spread = 0;
    for (const weighted_point& p : points)
        spread += p.w * ((p.x - mx) * (p.x - mx) + (p.y - my) * (p.y - my));
    // The root mean square distance from the weighted centroid becomes the unit of length. Without
    // this, a coordinate near 1000 would put fourth powers near 1e12 beside sums of ones in the
    // same problem, and the small terms would be lost to rounding. Coincident points have no
    // spread and are refused.
    spread = std::sqrt(spread / sw);
    if (!(spread > 0.0))
        return std::nullopt;
    const double s = 1.0 / spread;

    // Scatter matrices of the quadratic terms (x^2, xy, y^2) and the linear
    // ones (x, y, 1), after Halir and Flusser's split of the problem.
    scatter_sums sums = scatter(points, mx, my, s);
    const mat3 S1 = as_mat3(sums.quadratic), S2 = as_mat3(sums.mixed), S3 = as_mat3(sums.linear);
    // The linear scatter is singular when the points lie on one line, which then has no ellipse to
    // fit.
    const auto S3inv = inverse(S3);
    if (!S3inv)
        return std::nullopt;
    // T maps quadratic coefficients to the linear ones that minimise the error for them, so just
    // three unknowns remain and M below is their reduced scatter.
    mat3 T = multiply(*S3inv, transpose(S2));
    for (auto& row : T)
        for (double& v : row)
            v = -v;
    mat3 M = S1;
    const mat3 S2T = multiply(S2, T);
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            M[i][j] += S2T[i][j];
    // Premultiply by the inverse of the constraint matrix [[0,0,2],[0,-1,0],[2,0,0]].
    const mat3 N = {{{M[2][0] / 2, M[2][1] / 2, M[2][2] / 2},
                     {-M[1][0], -M[1][1], -M[1][2]},
                     {M[0][0] / 2, M[0][1] / 2, M[0][2] / 2}}};
    // The characteristic polynomial is x^3 - tr x^2 + minors x - det, hence the alternating signs
    // passed to cubic_roots.
    const double tr = N[0][0] + N[1][1] + N[2][2];
    const double minors = N[0][0] * N[1][1] - N[0][1] * N[1][0] + N[0][0] * N[2][2] -
                          N[0][2] * N[2][0] + N[1][1] * N[2][2] - N[1][2] * N[2][1];
    double roots[3];
    const int n = cubic_roots(-tr, minors, -determinant(N), roots);
    std::optional<vec3> best;
    double best_lambda = 0;
    for (int i = 0; i < n; ++i) {
        mat3 shifted = N;
        for (std::size_t d = 0; d < 3; ++d)
            shifted[d][d] -= roots[i];
        const vec3 v = null_vector(shifted);
        if (!(norm2(v) > 0.0))
            continue;
        // The ellipse solution is the eigenvector with 4AC - B^2 > 0; of
        // several (rounding near degenerate data), the smallest eigenvalue.
        if (4.0 * v[0] * v[2] - v[1] * v[1] > 0.0 && (!best || roots[i] < best_lambda)) {
            best = v;
            best_lambda = roots[i];
        }
    }
    if (!best)
        return std::nullopt;
    const vec3& a1 = *best;
    vec3 a2{};
    // Recovers the linear coefficients that belong to the chosen quadratic ones.
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            a2[i] += T[i][j] * a1[j];
    // Back from x' = (x - mx) s, y' = (y - my) s.
    const double A = a1[0] * s * s, B = a1[1] * s * s, C = a1[2] * s * s;
    const double D = a2[0] * s, E = a2[1] * s, F = a2[2];
    conic k;
    k.A = A;
    k.B = B;
    k.C = C;
    // D and E on the right are still those of the centred frame, and F below needs them too, not
    // the shifted k.D and k.E. With A = 1, D = 0, F = -4 and mx = 10 along x alone, the result is
    // x^2 - 20x + 96, whose roots 8 and 12 lie 2 either side of 10.
    k.D = D - 2.0 * A * mx - B * my;
    k.E = E - B * mx - 2.0 * C * my;
    k.F = A * mx * mx + B * mx * my + C * my * my - D * mx - E * my + F;
    return k;
}

// First-order distance, value over gradient length, exact in the limit near the curve. For a
// circle of radius 2 about the origin, the point (3, 0) gives 1.25 / 1.5 = 0.83 where the true
// distance is 1. The sign follows the conic's: positive outside for one from to_conic, but either
// way round for one straight from the fit. Where the gradient vanishes the result is infinite.
double sampson_distance(const conic& c, double x, double y) {
    const double f = c.A * x * x + c.B * x * y + c.C * y * y + c.D * x + c.E * y + c.F;
    const double gx = 2.0 * c.A * x + c.B * y + c.D;
    const double gy = c.B * x + 2.0 * c.C * y + c.E;
    const double g = std::sqrt(gx * gx + gy * gy);
    return g > 0.0 ? f / g : std::copysign(HUGE_VAL, f);
}

// The unit gradient, pointing towards growing values of the conic, so negating the coefficients
// turns it round. At the centre it is the zero vector.
void conic_normal(const conic& c, double x, double y, double& nx, double& ny) {
    const double gx = 2.0 * c.A * x + c.B * y + c.D;
    const double gy = c.B * x + 2.0 * c.C * y + c.E;
    const double g = std::sqrt(gx * gx + gy * gy);
    nx = g > 0.0 ? gx / g : 0.0;
    ny = g > 0.0 ? gy / g : 0.0;
}

// t is the ellipse's parameter, not the polar angle, and equal steps of it are not equal arc
// lengths. The normal points outward: for a = 2, b = 1, angle 0 and t = pi/4 the point is (1.41,
// 0.71) from the centre and the normal (0.45, 0.89). Both semi-axes must be non-zero.
void ellipse_point(const ellipse& e, double t, double& x, double& y, double& nx, double& ny) {
    const double ct = std::cos(e.theta), st = std::sin(e.theta);
    const double u = e.a * std::cos(t), v = e.b * std::sin(t);
    x = e.cx + ct * u - st * v;
    y = e.cy + st * u + ct * v;
    // The gradient of (u/a)^2 + (v/b)^2, carried back to image axes.
    const double gu = std::cos(t) / e.a, gv = std::sin(t) / e.b;
    const double gx = ct * gu - st * gv, gy = st * gu + ct * gv;
    const double g = std::hypot(gx, gy);
    nx = gx / g;
    ny = gy / g;
}

// Ramanujan's second approximation. A circle has h = 0 and gets exactly 2 pi r; a = 2, b = 1 gives
// h = 1/9 and about 9.688. The semi-axes must not both be zero.
double perimeter(const ellipse& e) {
    const double h = (e.a - e.b) * (e.a - e.b) / ((e.a + e.b) * (e.a + e.b));
    return std::numbers::pi * (e.a + e.b) * (1.0 + 3.0 * h / (10.0 + std::sqrt(4.0 - 3.0 * h)));
}

double area(const ellipse& e) { return std::numbers::pi * e.a * e.b; }

// The same point and outward unit normal as ellipse_point, returned together as a ray: position
// first, then direction.
curve_ray ray_at(const ellipse& e, double t) {
    const double c = std::cos(e.theta), s = std::sin(e.theta);
    const double u = e.a * std::cos(t), v = e.b * std::sin(t);
    double nu = std::cos(t) / e.a, nv = std::sin(t) / e.b;
    const double len = std::hypot(nu, nv);
    nu /= len;
    nv /= len;
    return {e.cx + u * c - v * s, e.cy + u * s + v * c, nu * c - nv * s, nu * s + nv * c};
}

}  // namespace finder
