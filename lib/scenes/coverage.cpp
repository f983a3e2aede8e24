/*
 * Paints ellipses, rings, convex polygons and strokes onto a canvas of double grey levels, then
 * blurs it, adds noise and turns it into bytes. Each painter finds the pixels around its shape,
 * computes the covered area of each one and mixes the new level in by that share. Strokes are
 * painted as polygons, and rings as the difference of two ellipse coverages. Levels stay unclipped
 * until quantise, so painting, blur and noise work on the full values. The random generator keeps
 * one running state, so its results depend on how many draws came before.
 */
#include "scenes/coverage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

double cross(point2 p, point2 q) { return p.x * q.y - p.y * q.x; }
double dot(point2 p, point2 q) { return p.x * q.x + p.y * q.y; }

// The signed area of the unit disc (centred at the origin) inside the
// triangle (origin, p, q): positive when p to q turns counter-clockwise. The
// edge is cut where it crosses the circle; a piece inside the circle adds its
// triangle, a piece outside adds the circular sector it subtends.
double disc_triangle_area(point2 p, point2 q) {
    // Points of the edge are p + t * d with t from 0 to 1. Setting the squared length to 1 gives
    // aa * t^2 + 2 * bb * t + cc = 0, whose roots are the circle crossings.
    const point2 d{q.x - p.x, q.y - p.y};
    const double aa = dot(d, d);
    // An edge of zero length spans no area, and aa is a divisor below.
    if (aa == 0.0)
        return 0.0;
    const double bb = dot(p, d), cc = dot(p, p) - 1.0;
    // Room for both ends of the edge and at most two crossings.
    double cuts[4] = {0.0, 0.0, 0.0, 0.0};
    int n = 1;
    const double disc = bb * bb - aa * cc;
    // Without two distinct roots the line misses the circle or just touches it, so the edge needs
    // no cut.
    if (disc > 0.0) {
        const double s = std::sqrt(disc);
        // aa is positive, so the smaller root comes first and the cuts stay in rising order. Roots
        // at or beyond the ends are dropped, as they would add no piece within the edge.
        for (const double t : {(-bb - s) / aa, (-bb + s) / aa})
            if (t > 0.0 && t < 1.0)
                cuts[n++] = t;
    }
    cuts[n++] = 1.0;
    double area = 0.0;
    for (int i = 0; i + 1 < n; ++i) {
        const point2 u{p.x + cuts[i] * d.x, p.y + cuts[i] * d.y};
        const point2 v{p.x + cuts[i + 1] * d.x, p.y + cuts[i + 1] * d.y};
        // No crossing lies between two neighbouring cuts, so the midpoint tells on which side of
        // the circle the whole piece is.
        const double tm = 0.5 * (cuts[i] + cuts[i + 1]);
        const point2 m{p.x + tm * d.x, p.y + tm * d.y};
        // Outside the circle, half the signed angle from u to v is the sector's area at radius 1.
        // The edge from (2, 0) to (0, 2) misses the circle and gives atan2(4, 0) / 2 = pi / 4, a
        // quarter of the disc.
        if (dot(m, m) <= 1.0)
            area += 0.5 * cross(u, v);
        else
            area += 0.5 * std::atan2(cross(u, v), dot(u, v));
    }
    return area;
}

// The pixel's four corners, counter-clockwise in (x, y).
void pixel_corners(int row, int col, point2 out[4]) {
    const double x0 = col - 0.5, x1 = col + 0.5, y0 = row - 0.5, y1 = row + 0.5;
    out[0] = {x0, y0};
    out[1] = {x1, y0};
    out[2] = {x1, y1};
    out[3] = {x0, y1};
}

// Calls visit(row, col) for every pixel of the frame that meets the box
// [x0, x1] x [y0, y1].
template <typename visitor>
void for_pixels_in_box(const canvas& c, double x0, double x1, double y0, double y1, visitor visit) {
    // Pixel col reaches to col + 0.5, so x0 = 2.7 starts at ceil(2.2) = 3. The limits -1 and 1e9
    // are applied before the conversion to int, and the frame limits after it. A box beside the
    // frame gives an empty range.
    const int c0 = std::max(0, static_cast<int>(std::ceil(std::max(x0 - 0.5, -1.0))));
    const int c1 = std::min(c.cols - 1, static_cast<int>(std::floor(std::min(x1 + 0.5, 1e9))));
    const int r0 = std::max(0, static_cast<int>(std::ceil(std::max(y0 - 0.5, -1.0))));
    const int r1 = std::min(c.rows - 1, static_cast<int>(std::floor(std::min(y1 + 0.5, 1e9))));
    for (int r = r0; r <= r1; ++r)
        for (int col = c0; col <= c1; ++col)
            visit(r, col);
}

void blend(canvas& c, int row, int col, double coverage, double level) {
    if (coverage <= 0.0)
        return;
    // Coverage acts as opacity: 0.25 of level 200 over 100 gives 125. Two shapes that each cover
    // half a pixel leave a quarter of the old level, wherever their halves lie.
    double& v = c.level[static_cast<std::size_t>(row) * static_cast<std::size_t>(c.cols) +
                        static_cast<std::size_t>(col)];
    v += coverage * (level - v);
}

// Half-widths of the axis-aligned box around e.
point2 ellipse_extent(const ellipse_shape& e) {
    const double co = std::cos(e.tilt), si = std::sin(e.tilt);
    return {std::sqrt(e.a * e.a * co * co + e.b * e.b * si * si),
            std::sqrt(e.a * e.a * si * si + e.b * e.b * co * co)};
}

}  // namespace

canvas make_canvas(int rows, int cols, double background) {
    canvas c;
    c.rows = rows;
    c.cols = cols;
    c.level.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), background);
    return c;
}

double ellipse_pixel_coverage(const ellipse_shape& e, int row, int col) {
    const double co = std::cos(e.tilt), si = std::sin(e.tilt);
    // Moves the centre to the origin, turns by -tilt and divides by the semi-axes, which carries
    // the ellipse onto the unit circle.
    const auto to_unit = [&](point2 p) {
        const double dx = p.x - e.cx, dy = p.y - e.cy;
        return point2{(co * dx + si * dy) / e.a, (-si * dx + co * dy) / e.b};
    };
    // Every point of the pixel lies within sqrt(1/2) pixel of its centre, and
    // the map to the unit circle stretches lengths by at most 1 / min(a, b).
    const point2 centre = to_unit({static_cast<double>(col), static_cast<double>(row)});
    // 0.70711 is slightly more than sqrt(1/2), so the two shortcuts below take only pixels wholly
    // outside or wholly inside. The closed form is left for pixels near the boundary.
    const double reach = 0.70711 / std::min(e.a, e.b), dist = std::sqrt(dot(centre, centre));
    if (dist - reach > 1.0)
        return 0.0;
    if (dist + reach < 1.0)
        return 1.0;
    point2 corners[4];
    pixel_corners(row, col, corners);
    double area = 0.0;
    for (int i = 0; i < 4; ++i)
        area += disc_triangle_area(to_unit(corners[i]), to_unit(corners[(i + 1) % 4]));
    // The map to the unit circle shrinks areas by a * b, which is undone here: with a = 10 and b =
    // 5 a full pixel measures 1/50 before the scaling. The clamp removes rounding spill beyond 0
    // or 1.
    return std::clamp(std::abs(area) * e.a * e.b, 0.0, 1.0);
}

double polygon_pixel_coverage(std::span<const point2> vertices, int row, int col) {
    const std::size_t n = vertices.size();
    // Twice the signed area of the polygon. Only its sign is used, to make the inner side positive
    // for either vertex order.
    double orientation = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        orientation += cross(vertices[i], vertices[(i + 1) % n]);
    point2 corners[4];
    pixel_corners(row, col, corners);
    std::vector<point2> piece(corners, corners + 4), next;
    // Sutherland-Hodgman: keep the part of the piece on the polygon's inner
    // side of each edge.
    for (std::size_t i = 0; i < n && !piece.empty(); ++i) {
        const point2 p = vertices[i], q = vertices[(i + 1) % n];
        const point2 d{q.x - p.x, q.y - p.y};
        const auto side = [&](point2 r) {
            const double s = cross(d, {r.x - p.x, r.y - p.y});
            return orientation >= 0.0 ? s : -s;
        };
        next.clear();
        for (std::size_t j = 0; j < piece.size(); ++j) {
            const point2 u = piece[j], v = piece[(j + 1) % piece.size()];
            const double su = side(u), sv = side(v);
            // Points on the edge line count as inside. The kept vertex goes in before the crossing
            // point, so the piece stays in order around its outline.
            if (su >= 0.0)
                next.push_back(u);
            if ((su >= 0.0) != (sv >= 0.0)) {
                // One of su and sv is negative and the other is not, so the divisor cannot be
                // zero. For su = 3 and sv = -1 the crossing lies at t = 0.75.
                const double t = su / (su - sv);
                next.push_back({u.x + t * (v.x - u.x), u.y + t * (v.y - u.y)});
            }
        }
        piece.swap(next);
    }
    // The sum is twice the piece's area: 2 for an uncut pixel, 0 for an empty piece.
    double area = 0.0;
    for (std::size_t j = 0; j < piece.size(); ++j)
        area += cross(piece[j], piece[(j + 1) % piece.size()]);
    return std::clamp(0.5 * std::abs(area), 0.0, 1.0);
}

void paint_ellipse(canvas& c, const ellipse_shape& e, double level) {
    const point2 h = ellipse_extent(e);
    for_pixels_in_box(c, e.cx - h.x, e.cx + h.x, e.cy - h.y, e.cy + h.y, [&](int r, int col) {
        blend(c, r, col, ellipse_pixel_coverage(e, r, col), level);
    });
}

void paint_ring(canvas& c, const ellipse_shape& e, double width, double level) {
    const ellipse_shape outer{e.cx, e.cy, e.a + 0.5 * width, e.b + 0.5 * width, e.tilt};
    const ellipse_shape inner{e.cx, e.cy, e.a - 0.5 * width, e.b - 0.5 * width, e.tilt};
    const point2 h = ellipse_extent(outer);
    for_pixels_in_box(c, e.cx - h.x, e.cx + h.x, e.cy - h.y, e.cy + h.y, [&](int r, int col) {
        const double out = ellipse_pixel_coverage(outer, r, col);
        // The inner ellipse lies within the outer one, so a pixel the outer one misses needs no
        // second computation. Blending once with the difference leaves what was painted inside the
        // ring as it was.
        const double in = out > 0.0 ? ellipse_pixel_coverage(inner, r, col) : 0.0;
        blend(c, r, col, out - in, level);
    });
}

void paint_polygon(canvas& c, std::span<const point2> vertices, double level) {
    // The box starts from the first vertex, so the polygon must not be empty.
    double x0 = vertices[0].x, x1 = x0, y0 = vertices[0].y, y1 = y0;
    for (const point2 p : vertices) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    for_pixels_in_box(c, x0, x1, y0, y1, [&](int r, int col) {
        blend(c, r, col, polygon_pixel_coverage(vertices, r, col), level);
    });
}

void paint_stroke(canvas& c, point2 p, point2 q, double width, double level) {
    const double dx = q.x - p.x, dy = q.y - p.y, len = std::hypot(dx, dy);
    if (len == 0.0)
        return;
    // Half the width along the stroke. From (0, 0) to (10, 0) with width 2 the corners are (-1,
    // -1), (11, -1), (11, 1) and (-1, 1).
    const double ux = dx / len * 0.5 * width, uy = dy / len * 0.5 * width;
    // Along the stroke (ux, uy), across it (-uy, ux); the ends reach half the
    // width past p and q.
    const point2 quad[4] = {{p.x - ux + uy, p.y - uy - ux},
                            {q.x + ux + uy, q.y + uy - ux},
                            {q.x + ux - uy, q.y + uy + ux},
                            {p.x - ux - uy, p.y - uy + ux}};
    paint_polygon(c, quad, level);
}

void gaussian_blur(canvas& c, double sigma) {
    if (!(sigma > 0.0))
        return;
    // The window holds 2 * radius + 1 weights: sigma 0.8 gives radius 4 and 9 weights.
    const int radius = static_cast<int>(std::ceil(4.0 * sigma));
    std::vector<double> weight(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0.0;
    for (int k = -radius; k <= radius; ++k) {
        weight[static_cast<std::size_t>(k + radius)] = std::exp(-0.5 * k * k / (sigma * sigma));
        sum += weight[static_cast<std::size_t>(k + radius)];
    }
    // With weights that sum to 1, an area of even grey keeps its level.
    for (double& w : weight)
        w /= sum;
    const auto at = [&](int r, int col) -> double& {
        return c.level[static_cast<std::size_t>(r) * static_cast<std::size_t>(c.cols) +
                       static_cast<std::size_t>(col)];
    };
    // Holds a finished row or column until all its pixels are computed. Writing straight back
    // would feed blurred values into the sums of the next pixels.
    std::vector<double> line;
    line.resize(static_cast<std::size_t>(c.cols));
    for (int r = 0; r < c.rows; ++r) {
        for (int col = 0; col < c.cols; ++col) {
            double v = 0.0;
            for (int k = -radius; k <= radius; ++k)
                v += weight[static_cast<std::size_t>(k + radius)] *
                     at(r, std::clamp(col + k, 0, c.cols - 1));
            line[static_cast<std::size_t>(col)] = v;
        }
        for (int col = 0; col < c.cols; ++col)
            at(r, col) = line[static_cast<std::size_t>(col)];
    }
    // The second pass reads the result of the first, so the two one-dimensional blurs combine into
    // the two-dimensional one.
    line.resize(static_cast<std::size_t>(c.rows));
    for (int col = 0; col < c.cols; ++col) {
        for (int r = 0; r < c.rows; ++r) {
            double v = 0.0;
            for (int k = -radius; k <= radius; ++k)
                v += weight[static_cast<std::size_t>(k + radius)] *
                     at(std::clamp(r + k, 0, c.rows - 1), col);
            line[static_cast<std::size_t>(r)] = v;
        }
        for (int r = 0; r < c.rows; ++r)
            at(r, col) = line[static_cast<std::size_t>(r)];
    }
}

std::uint64_t scene_random::next() {
    // Only this line moves the state on; the rest scrambles a copy. The arithmetic wraps modulo
    // 2^64.
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

double scene_random::uniform(double lo, double hi) {
    // The top 53 bits fit a double exactly, so unit runs from 0 to 1 - 2^-53.
    const double unit = static_cast<double>(next() >> 11) * 0x1.0p-53;
    return lo + (hi - lo) * unit;
}

int scene_random::integer(int lo, int hi) {
    // Splits [0, 1) into hi - lo + 1 equal slots: for 2 to 5, a draw of 0.8 gives 2 + 3 = 5. The
    // min below holds hi as the limit whatever the rounding.
    const int k = lo + static_cast<int>(uniform(0.0, 1.0) * (hi - lo + 1));
    return std::min(k, hi);
}

double scene_random::normal() {
    // Turning [0, 1) into (0, 1] keeps zero out of the logarithm. Each call uses up two draws.
    const double u1 = 1.0 - uniform(0.0, 1.0), u2 = uniform(0.0, 1.0);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

void add_gaussian_noise(canvas& c, double sigma, scene_random& random) {
    // Returns without drawing, so the generator's state is unchanged when there is no noise.
    if (!(sigma > 0.0))
        return;
    for (double& v : c.level)
        v += sigma * random.normal();
}

std::vector<std::uint8_t> quantise(const canvas& c) {
    std::vector<std::uint8_t> out(c.level.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(c.level[i], 0.0, 255.0)));
    return out;
}
