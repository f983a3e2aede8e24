#include "votes/center_votes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

#include "peaks/peaks.h"
#include "scenes/synthetic.h"
#include "tests/support/capture.h"

using namespace center_votes;

namespace {

// An ellipse centred on (cx, cy) in frame units: x-semi-axis r, y-semi-axis
// r / 2 (axis ratio 2), or a circle of radius r when round.
conic_coeffs ellipse_at(float cx, float cy, bool round = false, float r = 0.01f) {
    // The form is x^2 + 4 y^2 = r^2 moved to the centre, so the y-semi-axis is r / 2; equal a and
    // c give the circle. The values are in the order A, C, F, E, D, B, with E and D as half the
    // linear coefficients.
    const float a = 1.0f, c = round ? 1.0f : 4.0f;
    return {a, c, a * cx * cx + c * cy * cy - r * r, -c * cy, -a * cx, 0.0f};
}

conic_coeffs not_a_number() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {nan, nan, nan, nan, nan, nan};
}

struct vote_case {
    const char* name;
    std::vector<conic_coeffs> members;  // steps 1, 2, ...
    float max_ecc;
    // Runs parallel to multiples, so both need the same length. A multiple of 0 states that the
    // cell must stay empty.
    std::vector<std::pair<int, int>> cells;  // (iy, ix) with their expected multiple of the weight
    std::vector<int> multiples;
};

TEST(center_vote_step, votes_once_per_entry_into_a_cell) {
    const conic_coeffs a = ellipse_at(0.255f, 0.455f);  // cell (45, 25)
    const conic_coeffs b = ellipse_at(0.265f, 0.455f);  // cell (45, 26)
    const conic_coeffs out = ellipse_at(2.0f, 0.455f);  // beyond the x range
    const vote_case cases[] = {
        {"one cell throughout", {a, a, a, a}, 500.0f, {{45, 25}}, {1}},
        {"A, B and back to A", {a, b, a}, 500.0f, {{45, 25}, {45, 26}}, {2, 1}},
        {"an excursion outside keeps the reference", {a, out, out, a}, 500.0f, {{45, 25}}, {1}},
        {"a circle at step 1 sets the reference without voting",
         {ellipse_at(0.255f, 0.455f, true), a, a},
         500.0f,
         {{45, 25}},
         {0}},
        {"no centre at step 1 matches no cell", {not_a_number(), a, a}, 500.0f, {{45, 25}}, {1}},
        {"-m 1 lets nothing vote", {a, b, a}, 1.0f, {{45, 25}, {45, 26}}, {0, 0}},
        {"a failing step does not move the reference",
         {a, ellipse_at(0.265f, 0.455f, true), a, b},
         500.0f,
         {{45, 25}, {45, 26}},
         {1, 1}},
    };
    for (const vote_case& c : cases) {
        SCOPED_TRACE(c.name);
        center_grid g;
        g.max_ratio = c.max_ecc;
        std::vector<std::int32_t> grid(100 * 100, 0);
        center_vote_step step(g, grid);
        for (std::size_t s = 0; s < c.members.size(); ++s)
            step(static_cast<std::int32_t>(s + 1), c.members[s], 380);
        std::int64_t total = 0;
        for (std::size_t k = 0; k < c.cells.size(); ++k) {
            EXPECT_EQ(grid[static_cast<std::size_t>(c.cells[k].first * 100 + c.cells[k].second)],
                      380 * c.multiples[k]);
            total += 380 * c.multiples[k];
        }
        std::int64_t sum = 0;
        for (std::int32_t v : grid)
            sum += v;
        EXPECT_EQ(sum, total);
    }
}

// The quotient is cut toward zero: -0.005 / 0.01 = -0.5 gives row 0, -1.01 gives -1, and 1.0 gives
// 100, one past the last row.
TEST(center_vote_step, maps_centers_to_cells_by_truncation) {
    const struct {
        float cy;
        int row;  // -1: outside the grid
    } cases[] = {{-0.005f, 0}, {-0.0101f, -1}, {1.0f, -1}, {0.999f, 99}, {0.0f, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cy);
        center_grid g;
        std::vector<std::int32_t> grid(100 * 100, 0);
        center_vote_step step(g, grid);
        step(1, ellipse_at(0.505f, c.cy), 1);
        if (c.row < 0)
            EXPECT_EQ(std::count(grid.begin(), grid.end(), 0), 10000);
        else
            EXPECT_EQ(grid[static_cast<std::size_t>(c.row * 100 + 50)], 1);
    }
}

// The shapes and cell keys of the plain member loops, as the plain path of
// center_vote_step forms them.
struct plain_cells {
    std::vector<std::int32_t> shape, key;
};

plain_cells plain_family_cells(const conic_family& f, const std::vector<float>& lambda,
                               const center_grid& g, const shape_test& test) {
    const std::size_t n = lambda.size();
    std::vector<float> c(6 * n), qy(n), qx(n);
    std::vector<std::int32_t> open(n);
    plain_cells out{std::vector<std::int32_t>(n), std::vector<std::int32_t>(n)};
    family_members(f, lambda.data(), n, &c[0], &c[n], &c[2 * n], &c[3 * n], &c[4 * n], &c[5 * n]);
    measure_members(&c[0], &c[n], &c[2 * n], &c[3 * n], &c[4 * n], &c[5 * n], n, axis_cells(g.y),
                    axis_cells(g.x), test, out.shape.data(), qy.data(), qx.data());
    cells_of(out.shape.data(), qy.data(), qx.data(), n, g, out.key.data(), open.data());
    return out;
}

// The largest float lambda in [lo, hi] whose member's axis ratio lies below
// r (the ratio grows with lambda over the ellipse range).
float ratio_crossing(const conic_family& f, float lo, float hi, float r) {
    for (int i = 0; i < 60; ++i) {
        const float mid = lo + (hi - lo) / 2;
        if (mid <= lo || mid >= hi)
            break;
        (eccen(family_member(f, mid)) < r ? lo : hi) = mid;
    }
    return lo;
}

TEST(member_loops_avx2, give_the_keys_and_shapes_of_the_plain_loops) {
    if (!has_avx2())
        GTEST_SKIP() << "no AVX2";
    // Pairs of points with random normals; lambdas across the ellipse
    // range, a few floats either side of where the axis ratio crosses the
    // limit and 1, beyond the range (hyperbolas) and not numbers; member
    // counts that leave every tail length; grids that are wide, narrow,
    // shifted, of one cell, or empty along an axis; limits at which the
    // single-precision test applies and at which it does not.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        ellipse_pairs::axis y, x;
        float max_ratio;
    } grids[] = {{{0.0f, 1.0f, 100}, {0.0f, 1.0f, 100}, 500.0f},
                 {{0.2f, 0.7f, 37}, {-0.5f, 1.5f, 211}, 2.5f},
                 {{0.0f, 1.0f, 1}, {0.3f, 0.31f, 3}, 1.0000001f},
                 {{0.0f, 1.0f, 0}, {0.0f, 1.0f, 100}, 500.0f},
                 {{0.0f, 1.0f, 100}, {0.0f, 1.0f, 100}, 1e20f},
                 {{0.0f, 1.0f, 100}, {0.0f, 1.0f, 100}, 1.0f},
                 {{0.0f, 1.0f, 100}, {0.0f, 1.0f, 100}, inf},
                 {{0.0f, 1.0f, 100}, {0.0f, 1.0f, 100}, nan}};
    std::mt19937 rng(20);
    std::uniform_real_distribution<float> pos(0.0f, 1.0f), slope(-3.0f, 3.0f), unit(0.0f, 1.0f);
    std::vector<std::int32_t> key, shape;
    for (const auto& gr : grids) {
        SCOPED_TRACE(testing::Message()
                     << gr.y.cells << " x " << gr.x.cells << " m " << gr.max_ratio);
        center_grid g;
        g.y = gr.y;
        g.x = gr.x;
        g.max_ratio = gr.max_ratio;
        const shape_test test(g.max_ratio);
        const member_constants constants = make_member_constants(g, test);
        std::size_t doubtful_pairs = 0;
        for (int trial = 0; trial < 3000; ++trial) {
            const float xa = pos(rng), ya = pos(rng);
            const float d = 0.002f + 0.1f * unit(rng);
            const float xb = xa + d * (unit(rng) - 0.5f), yb = ya + d * unit(rng);
            const pair_start start = start_of_pair(xa, ya, xb, yb, slope(rng), slope(rng));
            const conic_family& f = start.family;
            const float top = start.lambda_0;
            std::vector<float> lambda;
            const std::size_t count = 1 + static_cast<std::size_t>(trial % 40);
            for (std::size_t i = 0; i < count; ++i)
                lambda.push_back(top * unit(rng));
            if (trial % 5 == 0 && std::isfinite(top) && top > 0) {
                for (const float r : {500.0f, 2.5f, 1.0000001f}) {
                    float l = ratio_crossing(f, 0.0f, top, r);
                    for (int k = 0; k < 4; ++k)
                        l = std::nextafter(l, -inf);
                    for (int k = 0; k < 9; ++k, l = std::nextafter(l, inf))
                        lambda.push_back(l);
                }
            }
            if (trial % 7 == 0)
                for (const float l : {0.0f, -top, 2.0f * top, inf, nan, 1e-30f})
                    lambda.push_back(l);
            const plain_cells want = plain_family_cells(f, lambda, g, test);
            const std::size_t n = lambda.size();
            key.assign(n, 7);
            shape.assign(n, 7);
            std::vector<std::uint32_t> all(n);
            std::iota(all.begin(), all.end(), 0u);
            const std::size_t room = (n + 7) / 8 * 8;
            std::vector<float> c(6 * room);
            const coefficient_arrays members{&c[0],        &c[room],     &c[2 * room],
                                             &c[3 * room], &c[4 * room], &c[5 * room]};
            key.resize(room);
            member_keys_avx2(f, lambda.data(), n, constants, key.data(), members);
            key.resize(n);
            const std::int32_t doubtful =
                member_shapes_avx2(members, all.data(), n, constants, shape.data());
            ASSERT_EQ(key, want.key) << "trial " << trial;
            ASSERT_EQ(shape, want.shape) << "trial " << trial;
            const bool any_two = std::count(want.shape.begin(), want.shape.end(), 2) > 0;
            ASSERT_EQ(doubtful, any_two ? 1 : 0) << "trial " << trial;
            doubtful_pairs += static_cast<std::size_t>(doubtful);
        }
        if (gr.max_ratio == 500.0f && gr.y.cells > 0) {
            EXPECT_LT(doubtful_pairs, 300u);
        }
    }
}

TEST(member_constants, single_thresholds_decide_as_the_exact_ratio) {
    // The single-precision test as member_constants describes it, on l1
    // a few floats either side of l2 times each squared threshold, over l2
    // from the smallest to the largest it applies to.
    std::mt19937 rng(22);
    std::uniform_real_distribution<float> exponent(-60.0f, 60.0f);
    for (const float max_ratio : {500.0f, 2.5f, 1.0000001f, 3e8f}) {
        SCOPED_TRACE(max_ratio);
        center_grid g;
        g.max_ratio = max_ratio;
        const shape_test test(max_ratio);
        const member_constants m = make_member_constants(g, test);
        ASSERT_TRUE(m.single);
        const shape_test::fast_form form = test.fast_constants();
        std::size_t decided = 0, total = 0;
        for (int i = 0; i < 20000; ++i) {
            const float l2 = std::exp2(exponent(rng));
            for (const double sq : {form.limit_sq, form.one_sq}) {
                float l1 = static_cast<float>(sq * static_cast<double>(l2));
                for (int k = 0; k < 40; ++k)
                    l1 = std::nextafter(l1, 0.0f);
                for (int k = 0; k < 80; ++k, l1 = std::nextafter(l1, INFINITY)) {
                    ++total;
                    const bool pass = l1 < l2 * m.below_limit && l1 > l2 * m.above_one;
                    const bool fail = l1 > l2 * m.above_limit || l1 < l2 * m.below_one;
                    if (pass || fail) {
                        ++decided;
                        ASSERT_EQ(pass, test.exact(l1, l2)) << std::hexfloat << l1 << " " << l2;
                    }
                }
            }
        }
        EXPECT_GT(decided, total / 2);
    }
}

TEST(center_vote_step, the_avx2_path_votes_as_the_plain_path) {
    if (!has_avx2())
        GTEST_SKIP() << "no AVX2";
    // Pairs of one family each, their steps' lambdas as the sweep makes
    // them, and a few random lambdas or not numbers among them: runs of one
    // cell that open at their first step, later or never, cells outside
    // the grid, and limits under which many members fail.
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> pos(0.0f, 1.0f), slope(-3.0f, 3.0f), unit(0.0f, 1.0f);
    for (const float max_ratio : {500.0f, 3.0f, 1.3f, 1e20f}) {
        SCOPED_TRACE(max_ratio);
        center_grid g;
        g.max_ratio = max_ratio;
        std::vector<std::int32_t> best(10000, 0), plain(10000, 0);
        center_vote_step a(g, best), p(g, plain, sweep_steps, member_path::plain);
        for (int trial = 0; trial < 400; ++trial) {
            // A batch of pairs of n steps each, as the sweep hands them over.
            const std::size_t n = 1 + static_cast<std::size_t>(trial % 120);
            const std::size_t pairs = 1 + static_cast<std::size_t>(trial % 13);
            std::vector<conic_family> families;
            std::vector<std::int32_t> weights;
            std::vector<float> lambda;
            for (std::size_t q = 0; q < pairs; ++q) {
                const float xa = pos(rng), ya = pos(rng);
                const float d = 0.01f + 0.3f * unit(rng);
                const pair_start start = start_of_pair(xa, ya, xa + d * (unit(rng) - 0.5f),
                                                       ya + d * unit(rng), slope(rng), slope(rng));
                families.push_back(start.family);
                weights.push_back(1 + static_cast<std::int32_t>(rng() % 500));
                const float step = start.lambda_0 / static_cast<float>(n);
                float l = step;
                for (std::size_t i = 0; i < n; ++i, l = l + step)
                    lambda.push_back(l);
                if (q % 5 == 1)
                    lambda[q * n + rng() % n] = q % 2 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                                           : start.lambda_0 * 3.0f;
            }
            a.vote_families(families, weights, lambda.data(), n);
            p.vote_families(families, weights, lambda.data(), n);
        }
        EXPECT_GT(std::count_if(best.begin(), best.end(), [](std::int32_t v) { return v > 0; }),
                  200);
        ASSERT_EQ(best, plain);
    }
}

TEST(center_vote_step, a_pair_at_once_votes_as_step_by_step) {
    // The sweep hands a batch handler all of a pair's members at once; a
    // handler seen only through operator() gets them one by one.
    struct one_by_one {
        center_vote_step& inner;
        void operator()(std::int32_t s, const conic_coeffs& m, std::int32_t w) { inner(s, m, w); }
    };
    const ellipse_shape shapes[] = {{40.0, 30.0, 14.0, 9.0, 0.3}, {20.0, 50.0, 8.0, 6.0, -0.8}};
    gradient_images img = ellipse_gradients(64, 64, shapes, 200);
    for (std::size_t p = 0; p < img.magnitude.size(); p += 37)  // and some scattered noise
        img.magnitude[p] = static_cast<std::uint8_t>(p % 200),
        img.angle[p] = static_cast<std::uint8_t>(p % 251);
    sweep_setup in;
    in.angle = img.angle;
    in.magnitude = img.magnitude;
    in.rows = in.cols = 64;
    in.threshold = 1;
    in.box_width = in.box_height = 30;
    center_grid g;
    g.max_ratio = 5.0f;
    std::vector<std::int32_t> batched(10000, 0), plain(10000, 0), stepped(10000, 0);
    std::FILE* sink = std::tmpfile();
    center_vote_step a(g, batched), p(g, plain, sweep_steps, member_path::plain), b(g, stepped);
    sweep_edge_pair(in, sink, a);
    sweep_edge_pair(in, sink, p);
    sweep_edge_pair(in, sink, one_by_one{b});
    std::fclose(sink);
    EXPECT_GT(std::count_if(batched.begin(), batched.end(), [](std::int32_t v) { return v > 0; }),
              100);
    EXPECT_EQ(batched, stepped);
    EXPECT_EQ(plain, stepped);
}

// The strongest local maxima of a centre grid filled from synthetic gradients.
std::vector<peak_record> strongest_centers(const gradient_images& img, int box, int threshold) {
    sweep_setup in;
    in.angle = img.angle;
    in.magnitude = img.magnitude;
    in.rows = img.rows;
    in.cols = img.cols;
    in.threshold = threshold;
    in.box_width = in.box_height = box;
    center_grid g;
    std::vector<std::int32_t> grid(100 * 100, 0);
    captured_report rep;
    accum2(in, g, grid, rep.streams().err);
    // The search fills these marks from the finished grid and gather_peaks reads both, so the
    // three calls have to stay in this order. The caller relies on the strongest records coming
    // first.
    std::vector<std::int32_t> marks(grid.size(), 0);
    find_local_maxima(grid, 100, 100, marks, rep.streams().err);
    return gather_peaks(grid, marks, 100, 100);
}

// True when one of the first n records lies within `cells` cells of the
// centre (cx, cy) given in pixels of a 256 x 256 image.
bool found_near(const std::vector<peak_record>& records, std::size_t n, double cx, double cy,
                int cells) {
    // Scales 256 pixels to 100 cells, so a cell spans 2.56 pixels: the centre (70, 80) becomes
    // column 27, row 31. In the records idx1 is the row and idx2 the column.
    const int ix = static_cast<int>(cx / 256 * 100), iy = static_cast<int>(cy / 256 * 100);
    for (std::size_t r = 0; r < std::min(n, records.size()); ++r)
        if (std::abs(records[r].idx2 - ix) <= cells && std::abs(records[r].idx1 - iy) <= cells)
            return true;
    return false;
}

// The centres fall in cells (31, 27), (66, 70) and (23, 74), too far apart for one record to match
// two of them. With three records for three ellipses, a false peak among the strongest three fails
// the test.
TEST(center_accum2, the_strongest_cells_hold_the_ellipse_centers) {
    const ellipse_shape shapes[] = {
        {70.0, 80.0, 30.0, 20.0, 0.4},
        {180.0, 170.0, 40.0, 25.0, -0.7},
        {190.0, 60.0, 22.0, 22.0 * 0.6, 1.2},
    };
    const gradient_images img = ellipse_gradients(256, 256, shapes, 200);
    const auto records = strongest_centers(img, 60, 1);
    for (const ellipse_shape& e : shapes) {
        SCOPED_TRACE(testing::Message() << e.cx << "," << e.cy);
        EXPECT_TRUE(found_near(records, 3, e.cx, e.cy, 2));
    }
}

// The larger ellipse is 2 * 11 = 22 pixels long, below the box of 25.
TEST(center_accum2, the_default_box_finds_ellipses_that_fit_in_it) {
    const ellipse_shape shapes[] = {{60.0, 60.0, 11.0, 7.0, 0.3}, {170.0, 140.0, 9.0, 6.0, -1.0}};
    const gradient_images img = ellipse_gradients(256, 256, shapes, 150);
    const auto records = strongest_centers(img, 25, 1);
    for (const ellipse_shape& e : shapes)
        EXPECT_TRUE(found_near(records, 2, e.cx, e.cy, 1));
}

}  // namespace
