/*
 * Checks how conics are sorted into an area by orientation grid and when a step of an edge pair's
 * sweep may vote there. Helpers build a conic from a wanted area, angle, centre and axis ratio,
 * and one test confirms that the measuring functions read those values back, since the later tests
 * rely on it. The range, distance and cell functions are tested first, then the step handler on
 * hand-written step sequences. Finally accum2 runs on synthetic gradients and must fill the same
 * grid as a plain handler that takes its measures at every step.
 */
#include "votes/area_orient_votes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "scenes/synthetic.h"

using namespace area_orient_votes;

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// The conic (p - c)' M (p - c) = 1 of the ellipse with the given frame area,
// major-axis angle, centre and axis ratio; M = R diag(1/a^2, 1/b^2) R'.
conic_coeffs ellipse_conic(double frame_area, double angle, double cx, double cy, double ratio) {
    // The area is pi * a * b with a = ratio * b, hence b = sqrt(area / (pi * ratio)). For area
    // 0.205 and ratio 2, b is about 0.181 and a about 0.361.
    const double b = std::sqrt(frame_area / (std::numbers::pi * ratio));
    const double a = ratio * b;
    const double c = std::cos(angle), s = std::sin(angle);
    const double m00 = c * c / (a * a) + s * s / (b * b);
    const double m11 = s * s / (a * a) + c * c / (b * b);
    const double m01 = c * s * (1.0 / (a * a) - 1.0 / (b * b));
    conic_coeffs k;
    k.A = static_cast<float>(m00);
    k.C = static_cast<float>(m11);
    // B, D and E hold half of the usual cross and linear coefficients: the conic is A x^2 + 2B xy
    // + C y^2 + 2D x + 2E y + F = 0. Doubling any of them here would move the centre or turn the
    // axes.
    k.B = static_cast<float>(m01);
    k.D = static_cast<float>(-(m00 * cx + m01 * cy));
    k.E = static_cast<float>(-(m01 * cx + m11 * cy));
    // F is c' M c - 1, the constant left after expanding the centred form. The arithmetic stays in
    // double and is rounded to float only on storing.
    k.F = static_cast<float>(cx * (m00 * cx + m01 * cy) + cy * (m01 * cx + m11 * cy) - 1.0);
    return k;
}

// The middle of area cell ia and orientation cell io of the default grid.
conic_coeffs conic_in_cell(int ia, int io, double cx = 0.5, double cy = 0.5, double ratio = 2.0) {
    const area_orient_grid g;
    const double darea = 1.0 / 100.0;
    const double dorient =
        (static_cast<double>(g.orientation.end) - static_cast<double>(g.orientation.start)) / 100.0;
    // Adding 0.5 aims at the middle of the cell, so float rounding cannot push the measure into a
    // neighbour: ia = 20 asks for area 0.205, well inside 0.20 to 0.21. The steps assume 100 cells
    // on each axis and an area axis from 0 to 1.
    return ellipse_conic((ia + 0.5) * darea,
                         static_cast<double>(g.orientation.start) + (io + 0.5) * dorient, cx, cy,
                         ratio);
}

// Area picks the row and orientation the column, so cell (20, 30) is at 2030. It holds only for
// grids with 100 orientation cells.
std::size_t flat(int ia, int io) { return static_cast<std::size_t>(ia * 100 + io); }

}  // namespace

TEST(area_orient_in_range, rejects_index_0_and_the_number_of_cells_on_either_axis) {
    struct range_case {
        std::int64_t a, b;
        int expected;
    };
    // An index passes only if it lies strictly between 0 and the cell count, so of 100 cells just
    // 1 to 99 can vote. One bad axis is enough to refuse, and both functions must agree on every
    // row.
    const range_case cases[] = {
        {1, 1, 1},    {99, 99, 1},  {50, 50, 1}, {0, 50, 0},       {50, 0, 0},
        {100, 50, 0}, {50, 100, 0}, {-1, 50, 0}, {no_cell, 50, 0}, {50, no_cell, 0},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
        EXPECT_EQ(in_range(c.a, 100, c.b, 100), c.expected);
        EXPECT_EQ(in_rangeA(c.a, 100, c.b, 100), c.expected);
    }
}

TEST(n_fabs, flips_only_values_below_zero) {
    EXPECT_EQ(n_fabs(-0.25f), 0.25f);
    EXPECT_EQ(n_fabs(0.25f), 0.25f);
    // signbit is needed because -0.0f == 0.0f, so an equality check could not tell whether the
    // sign was changed.
    EXPECT_TRUE(std::signbit(n_fabs(-0.0f)));  // -0 is not below 0: returned as it is
    EXPECT_TRUE(std::isnan(n_fabs(nan_f)));
    EXPECT_EQ(n_fabs(-std::numeric_limits<float>::infinity()),
              std::numeric_limits<float>::infinity());
}

TEST(near_a_center, compares_strictly_in_both_directions) {
    const std::vector<center_point> centers = {{0.5f, 0.5f}, {0.1f, 0.9f}};
    struct center_case {
        float x, y;
        bool expected;
    };
    // The largest float below 0.75. The values 0.5, 0.75 and 0.25 are exact in binary, so 0.75 is
    // exactly the tolerance away and fails the strict test, while this neighbour passes.
    const float inside = std::nextafter(0.75f, 0.0f);
    // The point (0.1, 0.9) matches only the second centre, so the search must go past the first. A
    // NaN coordinate fails because comparisons with NaN are false.
    const center_case cases[] = {
        {0.5f, 0.5f, true},   {inside, 0.5f, true}, {0.5f, inside, true}, {0.75f, 0.5f, false},
        {0.25f, 0.5f, false}, {0.5f, 0.75f, false}, {0.5f, 0.25f, false}, {0.1f, 0.9f, true},
        {nan_f, 0.5f, false}, {0.5f, nan_f, false},
    };
    for (const center_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        EXPECT_EQ(near_a_center(c.x, c.y, centers, 0.25f), c.expected);
    }
    EXPECT_FALSE(near_a_center(0.5f, 0.5f, {}, 0.25f));
}

TEST(area_orient_grid, default_axes_place_values_by_truncation) {
    const area_orient_grid g;
    const axis_cells area_cell(g.area), orient_cell(g.orientation);
    EXPECT_EQ(area_cell(0.105f), 10);
    EXPECT_EQ(orient_cell(0.0f), 50);
    EXPECT_EQ(area_cell(-0.001f), 0);  // -0.1 truncates to 0, which never votes
    EXPECT_EQ(area_cell(0.0099f), 0);
    EXPECT_EQ(area_cell(1.0f), 100);  // one beyond the last cell
    EXPECT_EQ(orient_cell(g.orientation.end), 100);
    // NaN, infinities and values too large for an index give no_cell, which the range check
    // refuses.
    EXPECT_EQ(area_cell(nan_f), no_cell);
    EXPECT_EQ(area_cell(1e30f), no_cell);
    EXPECT_EQ(orient_cell(-std::numeric_limits<float>::infinity()), no_cell);
}

TEST(ellipse_conic, helper_gives_the_requested_measures) {
    // The centre is off the middle and x differs from y, so swapped coordinates or a wrong sign in
    // D and E would show.
    const conic_coeffs k = conic_in_cell(20, 30, 0.4, 0.6);
    const area_orient_grid g;
    const axis_cells area_cell(g.area), orient_cell(g.orientation);
    EXPECT_EQ(area_cell(area(k)), 20);
    EXPECT_EQ(orient_cell(orientation(k)), 30);
    float x, y;
    center(x, y, k);
    EXPECT_NEAR(x, 0.4f, 1e-5f);
    EXPECT_NEAR(y, 0.6f, 1e-5f);
    EXPECT_NEAR(eccen(k), 2.0f, 1e-4f);
}

TEST(measure_areas, equals_area_bit_for_bit_on_ellipses_hyperbolas_and_degenerate_members) {
    // One family swept from the doubled chord line (lambda 0) past its
    // parabola (lambda_max 1) into hyperbolas; negated copies flip the sign
    // of k.
    const conic_family f = make_family(0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, -1.0f, 1.0f);
    std::vector<float> A, C, F, E, D, B;
    // Lambda runs from 0 to 2 in steps of 0.005, reaching about 1 at i = 200. With both signs that
    // makes 802 conics.
    for (int i = 0; i <= 400; ++i)
        for (float sign : {1.0f, -1.0f}) {
            const conic_coeffs m = family_member(f, static_cast<float>(i) * 0.005f);
            A.push_back(sign * m.A);
            C.push_back(sign * m.C);
            F.push_back(sign * m.F);
            E.push_back(sign * m.E);
            D.push_back(sign * m.D);
            B.push_back(sign * m.B);
        }
    std::vector<float> out(A.size());
    measure_areas(A.data(), C.data(), F.data(), E.data(), D.data(), B.data(), A.size(), out.data());
    for (std::size_t i = 0; i < A.size(); ++i) {
        // The braces fill conic_coeffs in its declared order A, C, F, E, D, B, the same order as
        // the arrays passed to measure_areas.
        const float expected = area({A[i], C[i], F[i], E[i], D[i], B[i]});
        SCOPED_TRACE(i);
        // NaN never equals itself, so undefined areas are compared by kind; the others must match
        // exactly, without a tolerance.
        if (std::isnan(expected))
            EXPECT_TRUE(std::isnan(out[i]));
        else
            EXPECT_EQ(out[i], expected);
    }
}

// A pair's steps, each a conic with a known cell and gate, fed to the step
// handler: which cells get the pair's weight.
TEST(area_orient_vote_step, votes_once_per_entry_into_a_cell_from_the_reference) {
    // With the centre filter on (centre 0.5, 0.5, tolerance 0.05):
    // P and Q pass the gate; Pfar lies in P's cell but is centred too far;
    // Low lies in area cell 0; Nan is the degenerate all-zero conic; "|"
    // starts a new pair.
    struct sequence_case {
        const char* steps;
        std::int32_t p_count, q_count;
    };
    // The first step stores its cell even when it does not vote; later steps store theirs only
    // when they vote. So in "Pfar P P" the P steps find their own cell already stored and add
    // nothing, while in "Pfar P Q P" Q votes and moves the reference, which lets the last P vote.
    const sequence_case cases[] = {
        {"P P P", 7, 0},         // one vote for a cell the sweep stays in
        {"P Q P", 14, 7},        // back from Q votes again
        {"P Low P", 7, 0},       // an excursion out of range keeps the reference
        {"P Pfar Nan P", 7, 0},  // so do closed gates
        {"Pfar P P", 0, 0},      // the first step's cell is the reference without a vote
        {"Pfar P Q P", 7, 7},   {"Nan P", 7, 0},     // a non-finite first cell matches no cell
        {"Low P Q", 7, 7},      {"P P | P", 14, 0},  // every pair starts anew
    };
    area_orient_grid g;
    g.center_filter = true;
    g.center_distance = 0.05f;
    const std::vector<center_point> centers = {{0.5f, 0.5f}};
    const conic_coeffs p = conic_in_cell(20, 30);
    const conic_coeffs q = conic_in_cell(40, 70);
    // Same area and angle as p, hence the same cell, but each centre coordinate is 0.4 away, far
    // beyond the 0.05 tolerance.
    const conic_coeffs p_far = conic_in_cell(20, 30, 0.9, 0.9);
    const conic_coeffs low = conic_in_cell(0, 30);
    const conic_coeffs degenerate{0, 0, 0, 0, 0, 0};

    for (const sequence_case& c : cases) {
        SCOPED_TRACE(c.steps);
        // Grid and handler are new for each sequence, so neither votes nor a stored reference cell
        // carry over.
        std::vector<std::int32_t> grid(100 * 100, 0);
        area_orient_vote_step step(g, centers, grid);
        std::istringstream words(c.steps);
        std::string w;
        std::int32_t s = 1;
        while (words >> w) {
            if (w == "|") {
                // A step number of 1 is what tells the handler that a new pair begins; the handler
                // object itself is kept.
                s = 1;
                continue;
            }
            // A word not listed here falls through to the degenerate conic, so a misspelt step
            // would behave like Nan.
            const conic_coeffs& k = w == "P"      ? p
                                    : w == "Q"    ? q
                                    : w == "Pfar" ? p_far
                                    : w == "Low"  ? low
                                                  : degenerate;
            step(s++, k, 7);
        }
        EXPECT_EQ(grid[flat(20, 30)], c.p_count);
        EXPECT_EQ(grid[flat(40, 70)], c.q_count);
        std::int64_t total = 0;
        for (std::int32_t v : grid)
            total += v;
        // The sum over the whole grid catches votes that landed in a cell other than the two
        // expected ones.
        EXPECT_EQ(total, c.p_count + c.q_count);
    }
}

TEST(area_orient_vote_step, eccentricity_window_applies_only_when_switched_on) {
    struct window_case {
        bool on;
        float limit;
        double ratio;
        std::int32_t expected;
    };
    // A ratio of 2 passes a limit of 3 and a ratio of 4 does not. The helper keeps area and angle
    // fixed while the ratio changes, so the conic stays in cell (20, 30) and only the gate
    // decides.
    const window_case cases[] = {
        {false, 0.0f, 4.0, 380},  // off: any ratio votes, the limit is not read
        {true, 3.0f, 2.0, 380},
        {true, 3.0f, 4.0, 0},
        {true, 1.0f, 2.0, 0},  // 1 < e < 1 admits nothing
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(c.ratio);
        area_orient_grid g;
        g.ratio_filter = c.on;
        g.max_ratio = c.limit;
        std::vector<std::int32_t> grid(100 * 100, 0);
        area_orient_vote_step step(g, {}, grid);
        step(1, conic_in_cell(20, 30, 0.5, 0.5, c.ratio), 200 + 180);
        EXPECT_EQ(grid[flat(20, 30)], c.expected);
    }
}

TEST(area_orient_vote_step, center_filter_with_no_centers_passes_nothing) {
    area_orient_grid g;
    g.center_filter = true;
    // The tolerance is so wide that a single centre would let both conics through; only the empty
    // list can refuse them.
    g.center_distance = 1e9f;
    std::vector<std::int32_t> grid(100 * 100, 0);
    area_orient_vote_step step(g, {}, grid);
    step(1, conic_in_cell(20, 30), 5);
    // The second step lands in another cell, so the rule for later steps is exercised as well as
    // the one for the first.
    step(2, conic_in_cell(40, 70), 5);
    for (std::int32_t v : grid)
        EXPECT_EQ(v, 0);
}

namespace {

// The vote step as the method states it, every measure taken at every step;
// the handler under test skips work and must give the same votes.
class reference_vote_step {
public:
    reference_vote_step(const area_orient_grid& g, std::span<const center_point> centers,
                        std::span<std::int32_t> grid)
        : g_(g), centers_(centers), grid_(grid) {}

    // Takes the steps of one pair in order, with s = 1 first. The gates are worked out before the
    // cell logic, and a filter that is switched off counts as passed.
    void operator()(std::int32_t s, const conic_coeffs& k, std::int32_t w) {
        const float darea = (g_.area.end - g_.area.start) / static_cast<float>(g_.area.cells);
        const float dorient =
            (g_.orientation.end - g_.orientation.start) / static_cast<float>(g_.orientation.cells);
        const float a = area(k);
        const float t = orientation(k);
        bool center_pass = false;
        if (g_.center_filter) {
            float xc, yc;
            center(xc, yc, k);
            // One centre near in both coordinates is enough; nearness in x to one centre and in y
            // to another does not count.
            for (const center_point& p : centers_)
                if (n_fabs(xc - p.x) < g_.center_distance && n_fabs(yc - p.y) < g_.center_distance)
                    center_pass = true;
        }
        bool ecc_pass = false;
        if (g_.ratio_filter) {
            const float e = eccen(k);
            // Both bounds are strict, so a circle with e = 1 is refused, and so is a NaN ratio.
            ecc_pass = e<g_.max_ratio&& static_cast<double>(e)> 1.0;
        }
        const std::int64_t ia = cell_index((a - g_.area.start) / darea);
        const std::int64_t io = cell_index((t - g_.orientation.start) / dorient);
        const bool gate_rest = (!g_.ratio_filter || ecc_pass) && (!g_.center_filter || center_pass);
        if (s == 1) {
            if (in_rangeA(ia, g_.area.cells, io, g_.orientation.cells) == 1 && gate_rest)
                grid_[static_cast<std::size_t>(ia * g_.orientation.cells + io)] += w;
            // Stored whether or not the step voted, even when it is out of range. A refused first
            // step therefore still blocks later steps in its cell until a vote elsewhere moves the
            // reference.
            ref_a_ = ia;
            ref_o_ = io;
        } else if ((ia != ref_a_ || io != ref_o_) &&
                   in_range(ia, g_.area.cells, io, g_.orientation.cells) == 1 && gate_rest) {
            // The reference moves only together with a vote, so a refused step leaves it alone and
            // returning to the old cell adds nothing.
            ref_a_ = ia;
            ref_o_ = io;
            grid_[static_cast<std::size_t>(ia * g_.orientation.cells + io)] += w;
        }
    }

private:
    area_orient_grid g_;
    // Spans do not own their data: the centres and the grid must outlive the handler, and a copy
    // of it still votes into the same grid.
    std::span<const center_point> centers_;
    std::span<std::int32_t> grid_;
    std::int64_t ref_a_ = no_cell, ref_o_ = no_cell;
};

}  // namespace

TEST(area_orient_accum2, matches_the_plain_vote_step_on_synthetic_ellipses) {
    const ellipse_shape shapes[] = {{34.0, 30.0, 14.0, 8.0, 0.5}, {16.0, 50.0, 7.0, 5.0, -1.1}};
    const gradient_images img = ellipse_gradients(64, 72, shapes, 200);
    sweep_setup sweep;
    sweep.angle = img.angle;
    sweep.magnitude = img.magnitude;
    sweep.rows = img.rows;
    sweep.cols = img.cols;
    sweep.threshold = 1;

    // The first centre is that of the first shape as fractions of 72 columns and 64 rows, about
    // (0.472, 0.469). The second shape, near (0.22, 0.78), matches neither centre.
    const std::vector<center_point> centers = {{34.0f / 72.0f, 30.0f / 64.0f}, {0.9f, 0.1f}};

    // Setting 0 keeps the defaults, 1 and 2 switch on one filter each, and 4 uses both.
    std::vector<area_orient_grid> settings(5);
    settings[1].ratio_filter = true;
    settings[1].max_ratio = 2.5f;
    settings[2].center_filter = true;
    settings[2].center_distance = 0.05f;
    // Shifted starts and a 23 by 37 grid expose a start left out of the index or the two axis
    // sizes being swapped, which a square grid could hide.
    settings[3].area.start = 0.01f;
    settings[3].area.end = 0.08f;
    settings[3].area.cells = 23;
    settings[3].orientation.start = -1.0f;
    settings[3].orientation.end = 1.2f;
    settings[3].orientation.cells = 37;
    settings[4] = settings[2];
    settings[4].ratio_filter = true;
    settings[4].max_ratio = 3.0f;

    // Receives the text output of both sweeps, which the test does not look at.
    std::FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    for (std::size_t i = 0; i < settings.size(); ++i) {
        SCOPED_TRACE(i);
        const area_orient_grid& g = settings[i];
        const std::size_t cells =
            static_cast<std::size_t>(g.area.cells) * static_cast<std::size_t>(g.orientation.cells);
        std::vector<std::int32_t> fast(cells, 0), plain(cells, 0);
        accum2(sweep, g, centers, fast, sink);

        sweep_setup reference_sweep = sweep;
        // Steps and area limit are set here only for the reference run. The grids can be compared
        // only if both runs visit the same steps, so these values have to agree with the ones
        // accum2 works with.
        reference_sweep.steps = 300;
        reference_sweep.area_limit = 0.2;
        sweep_edge_pair(reference_sweep, sink, reference_vote_step(g, centers, plain));

        std::int64_t votes = 0;
        for (std::int32_t v : fast)
            votes += v;
        // Without this, two grids left at zero would count as a match.
        EXPECT_GT(votes, 0);
        EXPECT_EQ(fast, plain);
    }
    std::fclose(sink);
}
