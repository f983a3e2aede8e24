/*
 * Makes synthetic test images in seven named sets, each image with the true ellipses it contains.
 * make_scene checks its arguments, derives a generator from seed, set name and index, and calls
 * the function for that set. That function draws frame, background and shapes, finds room for them
 * with place and keep_out or its own placing loop, and paints them through a builder that records
 * the truth. builder::finish adds blur and noise, measures visibility and packs the bytes. One
 * generator feeds all draws of an image, so adding or removing a draw changes the ones after it.
 */
#include "scenes/random_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

#include "scenes/coverage.h"

namespace {

constexpr double pi = std::numbers::pi;

constexpr std::array<std::string_view, 7> set_names = {"clear", "noisy",     "outline", "crowded",
                                                       "large", "negatives", "colour"};
// Pairs with set_names by position. The 12 of the large set must match the rows of large_sizes,
// and the 14 of negatives the cases of negative_scene, whose default serves index 13.
constexpr std::array<int, 7> set_sizes = {30, 24, 24, 24, 12, 14, 6};

// Smallest semi-minor axis of a filled ellipse: 8 pixels across.
constexpr double min_b = 4.0;

// The sizes of the large set: rows, cols.
constexpr std::array<std::array<int, 2>, 12> large_sizes = {{{512, 512},
                                                             {600, 800},
                                                             {768, 768},
                                                             {768, 1024},
                                                             {1024, 1024},
                                                             {960, 1280},
                                                             {1200, 1600},
                                                             {1536, 1536},
                                                             {1536, 2048},
                                                             {2048, 1536},
                                                             {2048, 2048},
                                                             {2048, 2048}}};

using rgb = std::array<double, 3>;

// The weights add up to 1, so a grey with three equal channels keeps its level.
double luma(const rgb& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

// tilt into (-pi/2, pi/2] and a >= b.
ellipse_shape normalised(ellipse_shape e) {
    // Swapping the semi-axes describes the same ellipse only if the tilt turns by a quarter as
    // well.
    if (e.a < e.b) {
        std::swap(e.a, e.b);
        e.tilt += pi / 2;
    }
    // A half turn maps an ellipse onto itself. With a = 3, b = 5 and tilt 1.0, the swap gives tilt
    // 2.57, and one step here brings it to -0.57.
    while (e.tilt > pi / 2)
        e.tilt -= pi;
    while (e.tilt <= -pi / 2)
        e.tilt += pi;
    return e;
}

point2 extent(const ellipse_shape& e) {
    // Half-width and half-height of the upright box around e. Tilt 0 gives (a, b), and a quarter
    // turn gives (b, a).
    const double co = std::cos(e.tilt), si = std::sin(e.tilt);
    return {std::sqrt(e.a * e.a * co * co + e.b * e.b * si * si),
            std::sqrt(e.a * e.a * si * si + e.b * e.b * co * co)};
}

// Distance from the centre to the boundary in direction phi (radians).
double radial_extent(const ellipse_shape& e, double phi) {
    // Measures the direction from the ellipse's own long axis and solves for the distance at which
    // the ellipse equation equals 1. With a = 10, b = 5 and tilt 0, phi = pi/2 gives 5.
    const double c = std::cos(phi - e.tilt) / e.a, s = std::sin(phi - e.tilt) / e.b;
    return 1.0 / std::sqrt(c * c + s * s);
}

bool inside_ellipse(const ellipse_shape& e, double x, double y) {
    const double co = std::cos(e.tilt), si = std::sin(e.tilt);
    const double dx = x - e.cx, dy = y - e.cy;
    // Coordinates along the two axes in units of the semi-axes; points on the boundary count as
    // inside.
    const double u = (co * dx + si * dy) / e.a, v = (-si * dx + co * dy) / e.b;
    return u * u + v * v <= 1.0;
}

// A canvas per channel, the shapes painted so far and the truth.
struct builder {
    int rows, cols;
    // One plane for grey images, three for colour. Every shape is painted on all planes so that
    // they stay aligned.
    std::vector<canvas> planes;
    std::vector<truth_ellipse> truth;
    // Only filled ellipses enter this list; rings, polygons and strokes do not lower the visible
    // share of a truth entry.
    std::vector<ellipse_shape> occluders;      // filled ellipses, in painting order
    std::vector<std::size_t> occluders_after;  // per truth entry: occluders painted before it
    rgb background;

    builder(int r, int c, const rgb& bg, int channels) : rows(r), cols(c), background(bg) {
        for (int k = 0; k < channels; ++k)
            planes.push_back(make_canvas(r, c, bg[static_cast<std::size_t>(k)]));
    }
    // The grey case reads the level directly, while colour is reduced to luma, so contrasts of
    // both kinds are in grey levels.
    double background_luma() const { return planes.size() == 1 ? background[0] : luma(background); }

    void record(const ellipse_shape& e, bool outline, double contrast) {
        // The last field, visible, stays 0 until finish, because shapes painted later can still
        // hide this one.
        truth.push_back({normalised(e), ellipse_inside_frame(e, rows, cols), outline, contrast, 0});
        // For a filled ellipse this runs before its own entry joins occluders, and the 1 skips
        // that entry: the first one stores 1 while it sits at index 0 itself. An outline adds no
        // entry, so it stores the plain size.
        occluders_after.push_back(occluders.size() + (outline ? 0 : 1));
    }
    void filled(const ellipse_shape& e, const rgb& level) {
        for (std::size_t k = 0; k < planes.size(); ++k)
            paint_ellipse(planes[k], e, level[k]);
        // Contrast is signed and taken against the background, even where the ellipse covers
        // another shape. It uses the level as painted, before any clipping.
        record(e, false, (planes.size() == 1 ? level[0] : luma(level)) - background_luma());
        // Has to follow record, which counts on this ellipse not being in the list yet.
        occluders.push_back(e);
    }
    void filled(const ellipse_shape& e, double level) { filled(e, {level, level, level}); }
    void outline(const ellipse_shape& e, double width, double level) {
        for (canvas& p : planes)
            paint_ring(p, e, width, level);
        record(e, true, level - background_luma());
    }
    // Polygons and strokes are painted without a truth entry.
    void polygon(std::span<const point2> v, double level) {
        for (canvas& p : planes)
            paint_polygon(p, v, level);
    }
    void stroke(point2 p, point2 q, double width, double level) {
        for (canvas& c : planes)
            paint_stroke(c, p, q, width, level);
    }

    // Blur and noise on every channel, visibility of the truth, and the bytes.
    scene_image finish(double blur, double noise, scene_random& random) {
        // Blur comes before noise; the other way round would smooth the noise and tie neighbouring
        // pixels together. Each plane draws its own noise from the shared generator.
        for (canvas& p : planes) {
            gaussian_blur(p, blur);
            add_gaussian_noise(p, noise, random);
        }
        // All shapes are painted by now, so the list of occluders is complete.
        for (std::size_t i = 0; i < truth.size(); ++i)
            truth[i].visible = visible_fraction(truth[i].shape, occluders_after[i]);
        scene_image out;
        out.rows = rows;
        out.cols = cols;
        out.channels = static_cast<int>(planes.size());
        out.truth = truth;
        std::vector<std::vector<std::uint8_t>> bytes;
        for (const canvas& p : planes)
            bytes.push_back(quantise(p));
        // Channels are interleaved pixel by pixel: in a colour image, channel 1 of pixel 2 lands
        // at 2 * 3 + 1 = 7.
        out.pixels.resize(bytes[0].size() * planes.size());
        for (std::size_t i = 0; i < bytes[0].size(); ++i)
            for (std::size_t k = 0; k < planes.size(); ++k)
                out.pixels[i * planes.size() + k] = bytes[k][i];
        return out;
    }

    // Perimeter length within the frame and outside every later occluder,
    // over the whole perimeter, from 720 arcs.
    double visible_fraction(const ellipse_shape& e, std::size_t first_later) const {
        const int n = 720;
        double seen = 0.0, total = 0.0;
        const double co = std::cos(e.tilt), si = std::sin(e.tilt);
        // Point k of the ellipse at even steps of the parameter, turned by the tilt and moved to
        // the centre. Point n falls on point 0 again, which closes the outline.
        const auto at = [&](int k) {
            const double t = 2.0 * pi * k / n;
            const double u = e.a * std::cos(t), v = e.b * std::sin(t);
            return point2{e.cx + co * u - si * v, e.cy + si * u + co * v};
        };
        for (int k = 0; k < n; ++k) {
            const point2 p = at(k), q = at(k + 1);
            // Even parameter steps give arcs of uneven length on a stretched ellipse, so each arc
            // counts by its length and not as one of 720.
            const double len = std::hypot(q.x - p.x, q.y - p.y);
            const double x = 0.5 * (p.x + q.x), y = 0.5 * (p.y + q.y);
            // The midpoint stands for the whole arc. The frame ends half a pixel beyond the
            // outermost pixel centres, hence -0.5 and cols - 0.5.
            bool shown = x >= -0.5 && x <= cols - 0.5 && y >= -0.5 && y <= rows - 0.5;
            for (std::size_t j = first_later; shown && j < occluders.size(); ++j)
                shown = !inside_ellipse(occluders[j], x, y);
            total += len;
            if (shown)
                seen += len;
        }
        return seen / total;
    }
};

// A random filled-ellipse shape, centre not yet placed: semi-major axis
// log-uniform in [a_lo, a_hi], axis ratio uniform in [1, 4] but keeping
// b >= b_lo, any tilt.
ellipse_shape random_shape(scene_random& rnd, double a_lo, double a_hi, double b_lo = min_b) {
    // An upper limit below the lower one is raised to it, which fixes the size at a_lo.
    a_hi = std::max(a_hi, a_lo);
    // Even in the logarithm, so small sizes are as common as large ones in proportion: between 5
    // and 80, half of the draws fall below 20.
    const double a = std::exp(rnd.uniform(std::log(a_lo), std::log(a_hi)));
    // The ratio is capped so that b keeps its minimum: a = 10 with b_lo = 4 allows at most 2.5.
    // When a is below b_lo, the ratio is 1 and the shape is a circle.
    const double ratio = rnd.uniform(1.0, std::max(1.0, std::min(4.0, a / b_lo)));
    return {0.0, 0.0, a, a / ratio, rnd.uniform(-pi / 2, pi / 2)};
}

// Circles (centre, radius) that new shapes must keep clear of.
struct keep_out {
    // Callers store the semi-major axis as the radius, so a circle encloses its ellipse at any
    // tilt.
    std::vector<std::array<double, 3>> circles;
    bool clear(double x, double y, double r, double gap) const {
        for (const auto& c : circles)
            if (std::hypot(x - c[0], y - c[1]) < r + c[2] + gap)
                return false;
        return true;
    }
};

// Places e (centre overwritten) wholly inside the frame with `margin` pixels
// to spare and clear of `taken` by `gap`, trying random centres and shrinking
// the shape by a tenth after every 60 failures. Returns false when even a
// shape of semi-major axis `a_floor` found no room.
bool place(scene_random& rnd, ellipse_shape& e, int rows, int cols, const keep_out& taken,
           double margin, double gap, double a_floor) {
    for (int attempt = 0;; ++attempt) {
        // The loop has no other exit than success or this floor. A floor far above the shape's
        // size, as crowded_scene passes, means 60 tries and no accepted shrinking.
        if (attempt > 0 && attempt % 60 == 0) {
            e.a *= 0.9;
            e.b *= 0.9;
            if (e.a < a_floor)
                return false;
        }
        // Computed anew on each attempt, because the axes may just have shrunk.
        const point2 h = extent(e);
        // Range of centres that keeps the whole box inside: with 100 columns, half-width 10 and
        // margin 2, x runs from 11.5 to 87.5.
        const double x0 = h.x + margin - 0.5, x1 = cols - 0.5 - h.x - margin;
        const double y0 = h.y + margin - 0.5, y1 = rows - 0.5 - h.y - margin;
        // A shape too big for the frame counts as a failed attempt without drawing, until
        // shrinking makes it fit.
        if (x0 > x1 || y0 > y1)
            continue;
        e.cx = rnd.uniform(x0, x1);
        e.cy = rnd.uniform(y0, y1);
        // Tests the enclosing circle of radius a, so a narrow ellipse keeps more distance than its
        // outline needs.
        if (taken.clear(e.cx, e.cy, e.a, gap))
            return true;
    }
}

// A level differing from background by a magnitude in [lo, hi] with a
// random sign, flipped when it would leave 0..255.
double contrasting_level(scene_random& rnd, double background, double lo, double hi) {
    const double m = rnd.uniform(lo, hi);
    const double sign = rnd.uniform(0.0, 1.0) < 0.5 ? -1.0 : 1.0;
    const double level = background + sign * m;
    // With background 50, magnitude 80 and a negative sign, the level would be -30 and becomes
    // 130. For a background within 0..255 the flipped level is in range as long as the magnitude
    // is at most 127.5.
    if (level < 0.0 || level > 255.0)
        return background - sign * m;
    return level;
}

int pick(scene_random& rnd, std::span<const int> choices) {
    // Every choice is equally likely; the list must not be empty.
    return choices[static_cast<std::size_t>(rnd.integer(0, static_cast<int>(choices.size()) - 1))];
}

// clear: see the header. The first ellipse of every third image is large.
scene_image clear_scene(int index, scene_random& rnd) {
    static constexpr int sides[] = {240, 256, 320, 384, 480, 512, 640};
    const int rows = pick(rnd, sides), cols = pick(rnd, sides);
    const double shorter = std::min(rows, cols);
    // Holds for indices 4, 9, 14 and so on, which is 6 of the 30 images.
    const bool saturated = index % 5 == 4;
    const double bg = saturated ? rnd.uniform(30.0, 80.0) : rnd.uniform(20.0, 200.0);
    builder b(rows, cols, {bg, bg, bg}, 1);
    keep_out taken;
    const int count = saturated ? 3 : rnd.integer(1, 5);
    for (int i = 0; i < count; ++i) {
        const bool large = i == 0 && index % 3 == 0;
        ellipse_shape e = large ? random_shape(rnd, 0.3 * shorter, 0.45 * shorter)
                                : random_shape(rnd, 5.0, 0.3 * shorter);
        // An ellipse without room is left out, so the image can hold fewer than count. The truth
        // follows what was painted.
        if (!place(rnd, e, rows, cols, taken, 2.0, 3.0, 5.0))
            continue;
        taken.circles.push_back({e.cx, e.cy, e.a});
        double level;
        // In a saturated image the first two ellipses get levels from 280 to 480, which quantise
        // cuts to 255 after blur and noise. The third is only 15 to 25 above the background.
        if (saturated)
            level = i < 2 ? bg + rnd.uniform(250.0, 400.0) : bg + rnd.uniform(15.0, 25.0);
        else
            level = contrasting_level(rnd, bg, 30.0, 120.0);
        b.filled(e, level);
    }
    const double blur = rnd.uniform(0.5, 1.2), noise = rnd.uniform(1.0, 3.0);
    return b.finish(blur, noise, rnd);
}

// noisy: 1 to 4 ellipses of contrast 40 to 110 under blur of 1 to 3 pixels
// and noise of 6 to 20 grey levels, the noise at most 0.4 of the weakest
// contrast.
scene_image noisy_scene(scene_random& rnd) {
    static constexpr int sides[] = {256, 320, 384, 512};
    const int rows = pick(rnd, sides), cols = pick(rnd, sides);
    const double shorter = std::min(rows, cols);
    const double bg = rnd.uniform(60.0, 190.0);
    builder b(rows, cols, {bg, bg, bg}, 1);
    keep_out taken;
    const int count = rnd.integer(1, 4);
    // Starts at the top of the grey range. If no ellipse finds room, the cap below is 0.4 * 255 =
    // 102 and has no effect.
    double weakest = 255.0;
    for (int i = 0; i < count; ++i) {
        ellipse_shape e = random_shape(rnd, 8.0, 0.35 * shorter, 5.0);
        if (!place(rnd, e, rows, cols, taken, 3.0, 4.0, 8.0))
            continue;
        taken.circles.push_back({e.cx, e.cy, e.a});
        const double level = contrasting_level(rnd, bg, 40.0, 110.0);
        weakest = std::min(weakest, std::abs(level - bg));
        b.filled(e, level);
    }
    const double blur = rnd.uniform(1.0, 3.0);
    // A weakest contrast of 40 caps the noise at 16; from a contrast of 50 upwards the drawn value
    // stands.
    const double noise = std::min(rnd.uniform(6.0, 20.0), 0.4 * weakest);
    return b.finish(blur, noise, rnd);
}

// An outline drawing: ellipses 25 to 30 pixels across (semi-major 12.5 to
// 15, axis ratio to 4), pen, paper, blur and noise.
struct drawing {
    int rows, cols;
    // Positions and sizes are those of scale 1; render_drawing enlarges them.
    std::vector<ellipse_shape> shapes;
    double paper, ink, blur, noise;
};

drawing random_drawing(scene_random& rnd, int rows, int cols, int count) {
    drawing d{rows, cols, {}, 0, 0, 0, 0};
    // About a quarter of the drawings have light ink on dark paper.
    const bool inverse = rnd.uniform(0.0, 1.0) < 0.25;
    d.paper = inverse ? rnd.uniform(0.0, 40.0) : rnd.uniform(215.0, 255.0);
    d.ink = inverse ? rnd.uniform(200.0, 255.0) : rnd.uniform(0.0, 60.0);
    // About half of the drawings stay unblurred. The second draw happens only for the others,
    // which is harmless to repetition because equal seeds take the same branch.
    d.blur = rnd.uniform(0.0, 1.0) < 0.5 ? 0.0 : rnd.uniform(0.3, 0.7);
    d.noise = rnd.uniform(0.0, 3.0);
    keep_out taken;
    for (int i = 0; i < count; ++i) {
        ellipse_shape e = random_shape(rnd, 12.5, 15.0, 3.5);
        // The floor of 12 leaves little room to shrink: a semi-major axis of 15 can go to 13.5 and
        // 12.15, while one of 12.5 is dropped after the first 60 failures.
        if (!place(rnd, e, rows, cols, taken, 3.0, 3.0, 12.0))
            continue;
        taken.circles.push_back({e.cx, e.cy, e.a});
        d.shapes.push_back(e);
    }
    return d;
}

// The drawing at `scale` times its size: every length and the pen scale, the
// frame [-0.5, cols - 0.5] maps to [-0.5, scale * cols - 0.5], so a centre x
// becomes scale * (x + 0.5) - 0.5. Blur and noise stay per pixel, as a
// scanner's would.
scene_image render_drawing(const drawing& d, double scale, scene_random& rnd) {
    const int rows = static_cast<int>(d.rows * scale), cols = static_cast<int>(d.cols * scale);
    builder b(rows, cols, {d.paper, d.paper, d.paper}, 1);
    // The pen is scale pixels wide, so 1 at normal size and 8 at eight times. At scale 8 a centre
    // at x = 10 moves to 8 * 10.5 - 0.5 = 83.5.
    for (const ellipse_shape& e : d.shapes)
        b.outline({scale * (e.cx + 0.5) - 0.5, scale * (e.cy + 0.5) - 0.5, scale * e.a, scale * e.b,
                   e.tilt},
                  scale, d.ink);
    return b.finish(d.blur, d.noise, rnd);
}

// crowded: groups placed clear of each other: one or two overlapping pairs
// (centres 30% to 85% of the touching distance apart along their line, the
// later one hiding at most 45% of the earlier's perimeter), a touching
// pair (0 to 1.5 pixels apart along the line of centres), often a
// concentric pair, one or two ellipses touching the border (0 to 1 pixel
// from it, wholly inside) and one or two cut by it (centre inside).
scene_image crowded_scene(scene_random& rnd) {
    static constexpr int sides[] = {320, 384, 448, 512};
    const int rows = pick(rnd, sides), cols = pick(rnd, sides);
    const double shorter = std::min(rows, cols);
    const double bg = rnd.uniform(30.0, 180.0);
    builder b(rows, cols, {bg, bg, bg}, 1);
    keep_out taken;
    // Each call draws a new level, so the shapes of a group differ from one another.
    const auto level = [&] {
        return contrasting_level(rnd, bg, 35.0, 110.0);
    };
    // Border ellipses first, so that the groups in the middle keep clear.
    const int touching = rnd.integer(1, 2), cut = rnd.integer(1, 2);
    // The first `touching` rounds make ellipses that touch the border, the remaining ones make cut
    // ellipses.
    for (int i = 0; i < touching + cut; ++i) {
        // Each attempt draws a whole new shape. After 100 failures the ellipse is left out.
        for (int attempt = 0; attempt < 100; ++attempt) {
            ellipse_shape e = random_shape(rnd, 8.0, 0.15 * shorter);
            const point2 h = extent(e);
            // Sides 0 and 1 are left and right, 2 and 3 are top and bottom.
            const int side = rnd.integer(0, 3);
            // Distance from the centre to the chosen frame side: the half
            // extent plus a gap of 0 to 1 (touching), or 40% to 85% of it
            // (cut).
            const double half = side < 2 ? h.x : h.y;
            // For a half extent of 20 the centre lies 20 to 21 from the side when touching and 8
            // to 17 when cut, so the centre of a cut ellipse stays in the frame.
            const double reach =
                i < touching ? half + rnd.uniform(0.0, 1.0) : half * rnd.uniform(0.4, 0.85);
            // Keeps the shape clear of the two neighbouring sides, so that only the chosen side is
            // touched or cut. With 320 rows and a half extent of 20, the position runs from 22 to
            // 297.
            const double along_lo = (side < 2 ? h.y : h.x) + 2.0;
            const double along_hi = (side < 2 ? rows : cols) - 1.0 - along_lo;
            if (along_lo > along_hi)
                continue;
            const double along = rnd.uniform(along_lo, along_hi);
            if (side == 0)
                e.cx = -0.5 + reach, e.cy = along;
            else if (side == 1)
                e.cx = cols - 0.5 - reach, e.cy = along;
            else if (side == 2)
                e.cx = along, e.cy = -0.5 + reach;
            else
                e.cx = along, e.cy = rows - 0.5 - reach;
            if (!taken.clear(e.cx, e.cy, e.a, 4.0))
                continue;
            // With a gap close to 0, rounding can push the box just past the frame, and a touching
            // ellipse has to be wholly inside.
            if (i < touching && !ellipse_inside_frame(e, rows, cols))
                continue;
            taken.circles.push_back({e.cx, e.cy, e.a});
            b.filled(e, level());
            break;
        }
    }
    const int overlapping = rnd.integer(1, 2);
    const bool concentric = rnd.uniform(0.0, 1.0) < 0.6;
    // Groups come in a fixed order: the overlapping pairs, the touching pair, then the concentric
    // one if drawn. With two overlapping pairs, g = 2 is the touching pair and g = 3 the
    // concentric one.
    for (int g = 0; g < overlapping + 1 + (concentric ? 1 : 0); ++g) {
        const bool touching_pair = g == overlapping, concentric_pair = g > overlapping;
        for (int attempt = 0; attempt < 40; ++attempt) {
            ellipse_shape first = random_shape(rnd, 10.0, 0.14 * shorter, 6.0);
            // Sized relative to the first, so that neither ellipse of a pair dwarfs the other. A
            // concentric pair replaces this shape below.
            ellipse_shape second = random_shape(rnd, 0.6 * first.a, 1.3 * first.a, 6.0);
            const double phi = rnd.uniform(-pi, pi);
            double dist;
            if (concentric_pair) {
                // No smaller than the scenes' smallest filled ellipse.
                second = random_shape(rnd, std::max(min_b, 0.45 * first.b),
                                      std::max(min_b, 0.75 * first.b), min_b);
                // The second's semi-major axis is at most 0.75 of first.b, which is at least 6
                // here, so it lies inside the first at any tilt.
                dist = 0.0;
            } else if (touching_pair) {
                // The facing boundary points are found by looking from the first centre along phi
                // and from the second one back along phi + pi. The gap holds along that line.
                dist = radial_extent(first, phi) + radial_extent(second, phi + pi) +
                       rnd.uniform(0.0, 1.5);
            } else {
                // Extents of 20 and 10 give centres 9 to 25.5 apart.
                dist = rnd.uniform(0.3, 0.85) *
                       (radial_extent(first, phi) + radial_extent(second, phi + pi));
            }
            // The pair's bounding circle, centred on the first.
            const double reach = std::max(first.a, dist + second.a);
            ellipse_shape span{0, 0, reach, reach, 0};
            // The pair is placed as one circle. The huge floor makes place give up instead of
            // shrinking, since both ellipses are already sized and a smaller circle would no
            // longer enclose them.
            if (!place(rnd, span, rows, cols, taken, 3.0, 4.0, 1e9))
                continue;
            first.cx = span.cx;
            first.cy = span.cy;
            second.cx = first.cx + dist * std::cos(phi);
            second.cy = first.cy + dist * std::sin(phi);
            // Counts how many of 360 points on the first outline the second would cover; more than
            // 162 rejects the pair. The points are evenly spaced in the parameter, not in length,
            // so the share can differ from the one visible_fraction reports.
            if (!touching_pair && !concentric_pair) {
                int hidden = 0;
                for (int k = 0; k < 360; ++k) {
                    const double t = 2.0 * pi * k / 360;
                    const double u = first.a * std::cos(t), v = first.b * std::sin(t);
                    const double co = std::cos(first.tilt), si = std::sin(first.tilt);
                    hidden += inside_ellipse(second, first.cx + co * u - si * v,
                                             first.cy + si * u + co * v);
                }
                if (hidden > 0.45 * 360)
                    continue;
            }
            // Reserved only once the pair is accepted, so a rejected attempt blocks no space.
            taken.circles.push_back({span.cx, span.cy, span.a});
            const double l1 = level();
            double l2 = level();
            // Keeps the edge between the two ellipses visible: levels 100 and 110 become 100 and
            // 140. Moving towards the farther end of the grey range keeps the new level within
            // 0..255.
            if (std::abs(l2 - l1) < 30.0)
                l2 = l1 + (l1 < 128.0 ? 40.0 : -40.0);
            // Painting order matters: the second ellipse covers the first, as the check of hidden
            // points assumed.
            b.filled(first, l1);
            b.filled(second, l2);
            break;
        }
    }
    return b.finish(0.8, 2.0, rnd);
}

// large: see large_sizes; 3 to 10 ellipses, the first up to 0.9 of the
// shorter side across.
scene_image large_scene(int index, scene_random& rnd) {
    // index must be below 12; make_scene checks it against the set size.
    const int rows = large_sizes[static_cast<std::size_t>(index)][0];
    const int cols = large_sizes[static_cast<std::size_t>(index)][1];
    const double shorter = std::min(rows, cols);
    const double bg = rnd.uniform(20.0, 200.0);
    builder b(rows, cols, {bg, bg, bg}, 1);
    keep_out taken;
    const int count = rnd.integer(3, 10);
    for (int i = 0; i < count; ++i) {
        // In a frame of 2048 x 2048 the first ellipse gets a semi-major axis of about 410 to 922
        // before any shrinking.
        ellipse_shape e = i == 0 ? random_shape(rnd, 0.2 * shorter, 0.45 * shorter)
                                 : random_shape(rnd, 6.0, 0.25 * shorter);
        if (!place(rnd, e, rows, cols, taken, 2.0, 3.0, 6.0))
            continue;
        taken.circles.push_back({e.cx, e.cy, e.a});
        b.filled(e, contrasting_level(rnd, bg, 30.0, 120.0));
    }
    const double blur = rnd.uniform(0.6, 1.5), noise = rnd.uniform(1.0, 4.0);
    return b.finish(blur, noise, rnd);
}

// colour: 2 to 4 ellipses whose colour differs from the background's by at
// least 30 in luma.
scene_image colour_scene(scene_random& rnd) {
    static constexpr int sides[] = {320, 384, 480};
    const int rows = pick(rnd, sides), cols = pick(rnd, sides);
    const double shorter = std::min(rows, cols);
    const rgb bg = {rnd.uniform(20.0, 230.0), rnd.uniform(20.0, 230.0), rnd.uniform(20.0, 230.0)};
    builder b(rows, cols, bg, 3);
    keep_out taken;
    const int count = rnd.integer(2, 4);
    for (int i = 0; i < count; ++i) {
        ellipse_shape e = random_shape(rnd, 6.0, 0.3 * shorter);
        if (!place(rnd, e, rows, cols, taken, 2.0, 3.0, 6.0))
            continue;
        taken.circles.push_back({e.cx, e.cy, e.a});
        rgb c;
        // Colours that differ in hue can still have nearly the same luma: pure green has 149.7, so
        // against a grey of 150 it is drawn again.
        do
            c = {rnd.uniform(0.0, 255.0), rnd.uniform(0.0, 255.0), rnd.uniform(0.0, 255.0)};
        while (std::abs(luma(c) - luma(bg)) < 30.0);
        b.filled(e, c);
    }
    return b.finish(0.8, 2.0, rnd);
}

// A random point of the frame.
point2 random_point(scene_random& rnd, int rows, int cols) {
    // The range covers the whole area of the pixels, including the outer halves of the border
    // pixels.
    return {rnd.uniform(-0.5, cols - 0.5), rnd.uniform(-0.5, rows - 0.5)};
}

// negatives: one kind of picture without ellipses per index.
scene_image negative_scene(int index, scene_random& rnd) {
    static constexpr int sides[] = {256, 320, 384, 512};
    const int rows = pick(rnd, sides), cols = pick(rnd, sides);
    const double bg = rnd.uniform(40.0, 200.0);
    builder b(rows, cols, {bg, bg, bg}, 1);
    // Writes levels straight into the single plane for the patterns that are computed pixel by
    // pixel.
    const auto at = [&](int r, int c) -> double& {
        return b.planes[0].level[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) +
                                 static_cast<std::size_t>(c)];
    };
    // Both stay 0 unless a case sets them, and finish then leaves the picture exactly as painted.
    double blur = 0.0, noise = 0.0;
    switch (index) {
        case 0:  // black
            b.planes[0] = make_canvas(rows, cols, 0.0);
            break;
        case 1:  // mid grey
            b.planes[0] = make_canvas(rows, cols, 128.0);
            break;
        case 2:  // white, faint noise
            b.planes[0] = make_canvas(rows, cols, 255.0);
            // Upward deviations are cut at 255, so only the darker ones show.
            noise = 1.0;
            break;
        case 3:  // linear ramp with noise
            // Rises from 30 in the top left corner to just under 220 at the bottom right, more
            // steeply across than down.
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    at(r, c) = 30.0 + 190.0 * (0.6 * c / cols + 0.4 * r / rows);
            noise = 2.0;
            break;
        case 4: {  // vignette: smooth radial fall-off, no edge
            const double cx = rnd.uniform(0.3, 0.7) * cols, cy = rnd.uniform(0.3, 0.7) * rows;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    // Distance as a share of the longer side. It stays below 0.99 for any centre
                    // drawn here, so the level falls from 210 to no less than about 53.
                    const double d = std::hypot(c - cx, r - cy) / std::max(rows, cols);
                    at(r, c) = 210.0 - 160.0 * d * d;
                }
            noise = 2.0;
            break;
        }
        case 5:  // pure noise
            noise = 12.0;
            break;
        case 6:  // strong noise, clipped
            b.planes[0] = make_canvas(rows, cols, 128.0);
            // Values more than about 2.1 standard deviations from 128 leave 0..255 and are cut.
            noise = 60.0;
            break;
        case 7:  // straight lines of many widths
            for (int i = 0; i < 12; ++i)
                b.stroke(random_point(rnd, rows, cols), random_point(rnd, rows, cols),
                         rnd.uniform(1.0, 6.0), contrasting_level(rnd, bg, 40.0, 120.0));
            blur = 0.7;
            noise = 2.0;
            break;
        case 8:  // corners: rotated rectangles and triangles
            for (int i = 0; i < 10; ++i) {
                const point2 p = random_point(rnd, rows, cols);
                const double s = rnd.uniform(15.0, 90.0), t = rnd.uniform(0.0, pi);
                // The second side of the rectangle is 0.3 to 1 times the first. It is drawn for
                // triangles too, though they do not use it.
                const double co = std::cos(t), si = std::sin(t), w = rnd.uniform(0.3, 1.0) * s;
                const double lv = contrasting_level(rnd, bg, 40.0, 120.0);
                if (i % 2 == 0) {
                    // Starts at p and goes s along (co, si) and w along (-si, co). Parts beyond
                    // the frame are skipped by the painter.
                    const point2 rect[4] = {{p.x, p.y},
                                            {p.x + s * co, p.y + s * si},
                                            {p.x + s * co - w * si, p.y + s * si + w * co},
                                            {p.x - w * si, p.y + w * co}};
                    b.polygon(rect, lv);
                } else {
                    // Any three points make a convex shape, and the painter accepts either
                    // orientation, so the points need no sorting.
                    const point2 tri[3] = {
                        p, random_point(rnd, rows, cols), {p.x + s * co, p.y + s * si}};
                    b.polygon(tri, lv);
                }
            }
            blur = 0.8;
            noise = 2.0;
            break;
        case 9: {  // rotated checkerboard
            const double t = rnd.uniform(0.0, pi / 2), cell = rnd.uniform(12.0, 40.0);
            const double co = std::cos(t), si = std::sin(t);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    // Pixel position along the turned axes of the board, in units of one cell.
                    const double u = (co * c + si * r) / cell, v = (-si * c + co * r) / cell;
                    // Rounding down matters for negative u and v: cutting towards zero would join
                    // cells -1 and 0 into one of double width.
                    const long parity =
                        static_cast<long>(std::floor(u)) + static_cast<long>(std::floor(v));
                    at(r, c) = (parity % 2 == 0) ? 60.0 : 190.0;
                }
            blur = 1.0;
            noise = 2.0;
            break;
        }
        case 10: {  // barcode stripes of random widths at a random angle
            const double t = rnd.uniform(0.0, pi), co = std::cos(t), si = std::sin(t);
            std::vector<double> edges;
            // u below cannot exceed the frame's diagonal in size, so edges from -span to span
            // reach every pixel.
            const double span = std::hypot(rows, cols);
            // Each step is a new stripe width of 2 to 25 pixels. The edges come out in rising
            // order, as the binary search below requires.
            for (double u = -span; u < span; u += rnd.uniform(2.0, 25.0))
                edges.push_back(u);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const double u = co * c + si * r;
                    // The number of edges at or below u. It grows by one at each edge, so its
                    // parity alternates the two greys.
                    const auto k = std::upper_bound(edges.begin(), edges.end(), u) - edges.begin();
                    at(r, c) = k % 2 == 0 ? 40.0 : 210.0;
                }
            blur = 0.8;
            noise = 3.0;
            break;
        }
        case 11: {  // brick wall: offset rows of rectangles, mortar lines
            const double h = rnd.uniform(16.0, 30.0), w = h * rnd.uniform(1.8, 2.6);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const int course = static_cast<int>(std::floor(r / h));
                    // Every other course is moved by half a brick.
                    const double shift = course % 2 == 0 ? 0.0 : 0.5 * w;
                    const double u = std::fmod(c + shift, w), v = std::fmod(r, h);
                    // The first 3 pixels of each brick cell, on its left and top, are mortar.
                    const bool mortar = u < 3.0 || v < 3.0;
                    // Bricks take one of three greys: 90, 110 or 130. Course 1, brick 2 gives (7 +
                    // 2) mod 3 = 0 and so 90, and the next brick along the course gets 110.
                    at(r, c) =
                        mortar
                            ? 200.0
                            : 90.0 + 20.0 * ((course * 7 + static_cast<int>((c + shift) / w)) % 3);
                }
            blur = 0.8;
            noise = 4.0;
            break;
        }
        case 12: {  // wavy grating: open curved bands, no closed curve
            const double k = 2.0 * pi / rnd.uniform(14.0, 30.0);
            const double amp = rnd.uniform(5.0, 15.0), k2 = 2.0 * pi / rnd.uniform(60.0, 140.0);
            // The inner sine shifts each row sideways by up to amp pixels, which bends the upright
            // stripes into waves running from top to bottom. Levels stay between 58 and 198.
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c)
                    at(r, c) = 128.0 + 70.0 * std::sin(k * (c + amp * std::sin(k2 * r)));
            noise = 3.0;
            break;
        }
        default: {  // lines and corners together under blur and noise
            for (int i = 0; i < 6; ++i)
                b.stroke(random_point(rnd, rows, cols), random_point(rnd, rows, cols),
                         rnd.uniform(2.0, 8.0), contrasting_level(rnd, bg, 40.0, 100.0));
            for (int i = 0; i < 4; ++i) {
                const point2 tri[3] = {random_point(rnd, rows, cols), random_point(rnd, rows, cols),
                                       random_point(rnd, rows, cols)};
                b.polygon(tri, contrasting_level(rnd, bg, 40.0, 100.0));
            }
            blur = 1.5;
            noise = 8.0;
            break;
        }
    }
    // No case records an ellipse, so the truth of these images is empty.
    return b.finish(blur, noise, rnd);
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    // The multiplication spreads small values such as neighbouring indices over all 64 bits before
    // the generator scrambles them. The arguments are not interchangeable: swapping them gives
    // another seed.
    scene_random r(a ^ (b * 0x9e3779b97f4a7c15ULL));
    return r.next();
}

}  // namespace

// The span points at a constant array that lives as long as the program, so callers may keep it.
std::span<const std::string_view> scene_set_names() { return set_names; }

int scene_set_size(std::string_view set) {
    for (std::size_t i = 0; i < set_names.size(); ++i)
        if (set_names[i] == set)
            return set_sizes[i];
    // 0 stands for an unknown name, and make_scene relies on that to reject it.
    return 0;
}

bool ellipse_inside_frame(const ellipse_shape& e, int rows, int cols) {
    // An ellipse that exactly reaches the frame's edge counts as inside.
    const point2 h = extent(e);
    return e.cx - h.x >= -0.5 && e.cx + h.x <= cols - 0.5 && e.cy - h.y >= -0.5 &&
           e.cy + h.y <= rows - 0.5;
}

scene_image make_scene(std::string_view set, int index, std::uint64_t seed) {
    // Both checks come before any drawing. The index check also protects the table lookup in
    // large_scene.
    const int size = scene_set_size(set);
    if (size == 0)
        throw std::invalid_argument("unknown scene set '" + std::string(set) + "'");
    if (index < 0 || index >= size)
        throw std::invalid_argument("scene index out of range");
    // Hashing the name, and not its position in set_names, keeps the images of a set the same when
    // sets are added or reordered.
    std::uint64_t set_hash = 1469598103934665603ULL;  // FNV-1a of the name
    for (const char ch : set)
        set_hash = (set_hash ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
    // The 8-times drawings take the seed of the drawing they enlarge.
    const bool enlarged = set == "outline" && index >= 8 && index < 16;
    // Index 11 of the outline set uses the seed of index 3. The set name is mixed in first, so
    // equal indices of different sets get different streams.
    scene_random rnd(
        mix(mix(seed, set_hash), static_cast<std::uint64_t>(enlarged ? index - 8 : index)));
    // The outline set has no test of its own and takes what is left at the end. A new name in
    // set_names needs a branch here, or it would be drawn as outlines.
    if (set == "clear")
        return clear_scene(index, rnd);
    if (set == "noisy")
        return noisy_scene(rnd);
    if (set == "crowded")
        return crowded_scene(rnd);
    if (set == "large")
        return large_scene(index, rnd);
    if (set == "colour")
        return colour_scene(rnd);
    if (set == "negatives")
        return negative_scene(index, rnd);
    // outline
    if (index < 16) {
        // Images 0 to 7 and 8 to 15 make the same draws up to this point, so image 11 shows the
        // drawing of image 3 at 512 x 512. Their noise differs, since it is drawn per pixel at the
        // final size.
        const drawing d = random_drawing(rnd, 64, 64, rnd.integer(1, 2));
        return render_drawing(d, enlarged ? 8.0 : 1.0, rnd);
    }
    // Indices 16 to 23: larger sheets with 4 to 8 outlines, drawn at normal size.
    static constexpr int sides[] = {160, 192, 224, 256};
    const int rows = pick(rnd, sides), cols = pick(rnd, sides);
    const drawing d = random_drawing(rnd, rows, cols, rnd.integer(4, 8));
    return render_drawing(d, 1.0, rnd);
}

std::string truth_table(const scene_image& image) {
    std::string out = "cx\tcy\ta\tb\tangle_deg\tarea\tinside\tkind\tcontrast\tvisible\n";
    char line[256];
    for (const truth_ellipse& t : image.truth) {
        const ellipse_shape& e = t.shape;
        // The area is that of the whole ellipse, pi * a * b, also when part of it is cut off or
        // hidden; the visible column tells how much of the outline shows. Angles go from radians
        // to degrees.
        std::snprintf(line, sizeof line, "%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%.6f\t%d\t%s\t%.1f\t%.3f\n",
                      e.cx, e.cy, e.a, e.b, e.tilt * 180.0 / pi, pi * e.a * e.b, t.inside ? 1 : 0,
                      t.outline ? "outline" : "filled", t.contrast, t.visible);
        out += line;
    }
    return out;
}

std::string image_file_bytes(const scene_image& image) {
    // A binary PNM header: P6 for three channels, P5 otherwise, then width before height and the
    // largest level.
    std::string out = (image.channels == 3 ? "P6\n" : "P5\n") + std::to_string(image.cols) + " " +
                      std::to_string(image.rows) + "\n255\n";
    // The string holds raw bytes, zeros included, so it has to be written by its size and not as a
    // C string.
    out.append(image.pixels.begin(), image.pixels.end());
    return out;
}
