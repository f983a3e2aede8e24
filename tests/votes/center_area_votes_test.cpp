/*
 * Tests how the members swept for one edge pair vote into a three-dimensional grid of centre y,
 * centre x and area. Ellipses built to land in known cells pass through vote_pair, which feeds
 * them to two handlers, step by step and as a batch, requires equal grids and returns the nonzero
 * cells for comparison with a table. A handler carries a reference cell from step to step, so each
 * member list gets new handlers and counts its steps from 1. The last test makes the same
 * comparison on a full sweep over synthetic image gradients.
 */
#include "votes/center_area_votes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "scenes/synthetic.h"
#include "tests/support/capture.h"

using namespace center_area_votes;

namespace {

using cell = std::tuple<int, int, int>;  // (iy, ix, ia)

// The axis-aligned ellipse (x - cx)^2 / a^2 + (y - cy)^2 / b^2 = 1 in frame
// units: centre (cx, cy), area pi a b, axis ratio max(a, b) / min(a, b).
conic_coeffs ellipse(float cx, float cy, float a, float b) {
    const float ia2 = 1.0f / (a * a), ib2 = 1.0f / (b * b);
    conic_coeffs c{};
    c.A = ia2;
    c.C = ib2;
    c.B = 0.0f;
    // D and E are half the linear coefficients: expanding (x - cx)^2 / a^2 gives -2 cx x / a^2,
    // and the conic is read as A x^2 + 2B xy + C y^2 + 2D x + 2E y + F = 0. With B = 0 the centre
    // is therefore (-D / A, -E / C). Storing the full coefficients here would double every centre.
    c.D = -cx * ia2;
    c.E = -cy * ib2;
    c.F = cx * cx * ia2 + cy * cy * ib2 - 1.0f;
    return c;
}

// With the default axes (100 cells of 0.01 each): an ellipse with its centre
// and its area in the middle of a cell. Area pi * 0.2 * 0.1 = 0.0628: cell 6.
const conic_coeffs in_a = ellipse(0.455f, 0.255f, 0.2f, 0.1f);         // cell (25, 45, 6)
const conic_coeffs in_b = ellipse(0.605f, 0.255f, 0.2f, 0.1f);         // cell (25, 60, 6)
const conic_coeffs in_a_larger = ellipse(0.455f, 0.255f, 0.3f, 0.1f);  // area 0.0942: (25, 45, 9)
// Ratio exactly 1, same centre and area cell as in_a (radius sqrt(0.02)).
const conic_coeffs circle_in_a = ellipse(0.455f, 0.255f, 0.14142136f, 0.14142136f);
// The centre's x of 1.5 gives index 150, past the last cell 99, while the shape and area stay
// those of in_a.
const conic_coeffs outside = ellipse(1.5f, 0.255f, 0.2f, 0.1f);
const conic_coeffs far_away = ellipse(1e20f, 0.255f, 0.2f, 0.1f);  // quotient beyond 32 bits
const conic_coeffs degenerate{};                                   // all measures not a number

const cell cell_a{25, 45, 6}, cell_b{25, 60, 6}, cell_a_larger{25, 45, 9};

std::map<cell, int> nonzero_cells(const std::vector<std::int32_t>& grid,
                                  const center_area_grid& g) {
    std::map<cell, int> cells;
    for (std::size_t flat = 0; flat < grid.size(); ++flat)
        if (grid[flat] != 0) {
            const int f = static_cast<int>(flat);
            // Area varies fastest, then x, then y: flat = (iy * x.cells + ix) * area.cells + ia.
            // In the default grid cell (25, 45, 6) is at 254506, and 254506 / 10000 = 25, 2545 %
            // 100 = 45, 254506 % 100 = 6.
            cells[{f / (g.x.cells * g.area.cells), f / g.area.cells % g.x.cells,
                   f % g.area.cells}] = grid[flat];
        }
    return cells;
}

// Feeds one pair's swept members to fresh step handlers, once as steps 1, 2,
// ... one by one and once as a batch, which must vote alike.
std::map<cell, int> vote_pair(const std::vector<conic_coeffs>& members, std::int32_t weight,
                              const center_area_grid& g = {}) {
    // Each count is widened before multiplying, so the product is not formed in int.
    const std::size_t cells = static_cast<std::size_t>(g.y.cells) *
                              static_cast<std::size_t>(g.x.cells) *
                              static_cast<std::size_t>(g.area.cells);
    // Both grids start at zero and belong to one handler each, so neither path sees the other's
    // votes or reference cell.
    std::vector<std::int32_t> stepped(cells), batched(cells);
    center_area_vote_step one_by_one(g, stepped);
    // Steps are numbered from 1 because step 1 is special: it sets the reference cell.
    for (std::size_t s = 0; s < members.size(); ++s)
        one_by_one(static_cast<std::int32_t>(s + 1), members[s], weight);

    std::vector<float> A, C, F, E, D, B;
    for (const conic_coeffs& m : members) {
        A.push_back(m.A);
        C.push_back(m.C);
        F.push_back(m.F);
        E.push_back(m.E);
        D.push_back(m.D);
        B.push_back(m.B);
    }
    center_area_vote_step at_once(g, batched);
    // The arrays go in the order A, C, F, E, D, B. All six are float arrays, so a swapped pair
    // would still compile and only show up as wrong votes.
    at_once.vote_members({A, C, F, E, D, B}, weight);
    // A non-fatal check is needed in a function that returns a value; after a mismatch the caller
    // still compares the stepped grid with its own expectation.
    EXPECT_EQ(batched, stepped);
    return nonzero_cells(stepped, g);
}

std::vector<conic_coeffs> repeated(const conic_coeffs& c, std::size_t n) {
    return std::vector<conic_coeffs>(n, c);
}

// Takes the first list by value and extends that copy, so calls can be nested to chain runs of
// members.
std::vector<conic_coeffs> then(std::vector<conic_coeffs> a, const std::vector<conic_coeffs>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The tables below rest on these properties. The circle's ratio must be exactly 1, since that is
// what makes it fail the shape test, and its area 0.0628 must truncate to cell 6 so that it
// differs from in_a in shape alone.
TEST(center_area_vote_step, fixture_ellipses_measure_as_intended) {
    EXPECT_GT(eccen(in_a), 1.0f);
    EXPECT_EQ(eccen(circle_in_a), 1.0f);
    EXPECT_EQ(static_cast<int>(area(circle_in_a) / 0.01f), 6);
    EXPECT_EQ(vote_pair({in_a}, 1), (std::map<cell, int>{{cell_a, 1}}));
}

struct reference_case {
    const char* name;
    std::vector<conic_coeffs> members;
    // Lists every nonzero cell, so a stray vote elsewhere fails the case too.
    std::map<cell, int> expected;  // counts, with weight 7
};

TEST(center_area_vote_step, votes_once_per_cell_entered) {
    // A passing member votes when its cell differs from the reference, which then moves there; a
    // member outside the grid or failing the shape test after step 1 leaves it alone. Hence A, B,
    // A at weight 7 gives A 14 and B 7, while A, outside, outside, A gives A only 7. Step 1 sets
    // the reference before its shape is tested, so a leading circle in cell_a silences the 99
    // members that follow it there.
    const reference_case cases[] = {
        {"hundred steps in one cell", repeated(in_a, 100), {{cell_a, 7}}},
        {"a cell left and entered again votes again",
         then(then(repeated(in_a, 3), repeated(in_b, 3)), repeated(in_a, 3)),
         {{cell_a, 14}, {cell_b, 7}}},
        {"a change of the area index alone is a new cell",
         {in_a, in_a_larger, in_a},
         {{cell_a, 14}, {cell_a_larger, 7}}},
        {"an excursion outside the grid keeps the reference",
         {in_a, outside, outside, in_a},
         {{cell_a, 7}}},
        {"an excursion through a failed shape test keeps the reference",
         {in_a, circle_in_a, in_a},
         {{cell_a, 7}}},
        {"step 1 sets the reference even when its shape test fails",
         then({circle_in_a}, repeated(in_a, 99)),
         {}},
        {"step 1 not a number: the first passing step votes, once",
         then({degenerate}, repeated(in_a, 99)),
         {{cell_a, 7}}},
        {"step 1 beyond the 32-bit range: the first passing step votes, once",
         then({far_away}, repeated(in_a, 99)),
         {{cell_a, 7}}},
        {"degenerate members never vote", repeated(degenerate, 100), {}},
    };
    for (const reference_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vote_pair(c.members, 7), c.expected);
    }
}

struct mapping_case {
    const char* name;
    center_area_grid g;
    conic_coeffs member;
    // Empty means that no cell of the grid may receive a vote.
    std::optional<cell> expected;
};

center_area_grid with_area0(float area0) {
    center_area_grid g;
    g.area.start = area0;
    return g;
}

center_area_grid with_max_ecc(float max_ecc) {
    center_area_grid g;
    g.max_ratio = max_ecc;
    return g;
}

TEST(center_area_vote_step, maps_center_and_area_to_cells_by_truncation) {
    // Truncation goes toward zero, so the first cell of an axis also takes values up to one cell
    // below its start: -0.005 / 0.01 = -0.5 becomes 0, but -0.0101 / 0.01 = -1.01 becomes -1 and
    // is rejected. For area, (0.0628 - 0.07) / 0.0093 = -0.77 gives cell 0, and (0.0628 - 0.08) /
    // 0.0092 = -1.87 gives -1. Replacing truncation by floor would break these cases.
    const mapping_case cases[] = {
        {"centre exactly at the start of y", {}, ellipse(0.455f, 0.0f, 0.2f, 0.1f), cell{0, 45, 6}},
        {"less than a cell below the start of y",
         {},
         ellipse(0.455f, -0.005f, 0.2f, 0.1f),
         cell{0, 45, 6}},
        {"more than a cell below the start of y",
         {},
         ellipse(0.455f, -0.0101f, 0.2f, 0.1f),
         std::nullopt},
        {"less than a cell left of the start of x",
         {},
         ellipse(-0.005f, 0.255f, 0.2f, 0.1f),
         cell{25, 0, 6}},
        {"more than a cell left of the start of x",
         {},
         ellipse(-0.0101f, 0.255f, 0.2f, 0.1f),
         std::nullopt},
        {"centre exactly at the end of y", {}, ellipse(0.455f, 1.0f, 0.2f, 0.1f), std::nullopt},
        // Area 0.0628 against cells of (1 - area0) / 100.
        {"area less than a cell below area0", with_area0(0.07f), in_a, cell{25, 45, 0}},
        {"area more than a cell below area0", with_area0(0.08f), in_a, std::nullopt},
        {"axis ratio 2 under a limit of 1.99", with_max_ecc(1.99f), in_a, std::nullopt},
        {"axis ratio 2 under a limit of 2.01", with_max_ecc(2.01f), in_a, cell{25, 45, 6}},
        {"limit 1 lets nothing vote", with_max_ecc(1.0f), in_a, std::nullopt},
    };
    for (const mapping_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<cell, int> expected;
        if (c.expected)
            expected[*c.expected] = 3;
        EXPECT_EQ(vote_pair({c.member}, 3, c.g), expected);
    }
}

TEST(center_area_vote_step, addresses_cells_in_a_grid_of_unequal_sizes) {
    // Three different counts expose swapped strides, which a cubic grid would hide. Here 0.255 /
    // 0.25 gives row 1, 0.455 / 0.2 column 2 and 0.0628 / 0.02 area cell 3.
    center_area_grid g;
    g.y.cells = 4;
    g.x.cells = 5;
    g.area.cells = 6;
    g.area.end = 0.12f;  // cells of 0.02: area 0.0628 in cell 3
    // Centre (0.455, 0.255): row 1 of 4, column 2 of 5.
    EXPECT_EQ(vote_pair({in_a}, 5, g), (std::map<cell, int>{{cell{1, 2, 3}, 5}}));
}

}  // namespace

namespace {

TEST(accum3, a_pair_at_once_votes_as_step_by_step) {
    // The sweep hands the batch path all of a pair's members at once; a
    // handler seen only through operator() gets them one by one.
    struct one_by_one {
        // A reference, so votes and the reference cell stay in the caller's handler even if this
        // wrapper is copied.
        center_area_vote_step& inner;
        void operator()(std::int32_t s, const conic_coeffs& m, std::int32_t w) { inner(s, m, w); }
    };
    const ellipse_shape shapes[] = {{40.0, 30.0, 14.0, 9.0, 0.3}, {20.0, 48.0, 8.0, 6.0, -0.8}};
    gradient_images img = ellipse_gradients(64, 64, shapes, 200);
    for (std::size_t p = 0; p < img.magnitude.size(); p += 37) {  // and some scattered noise
        // The remainders keep both values within eight bits, and the different moduli keep angle
        // and magnitude from repeating together.
        img.magnitude[p] = static_cast<std::uint8_t>(p % 200);
        img.angle[p] = static_cast<std::uint8_t>(p % 251);
    }
    sweep_setup in;
    in.angle = img.angle;
    in.magnitude = img.magnitude;
    in.rows = in.cols = 64;
    in.threshold = 1;
    in.box_width = in.box_height = 30;
    center_area_grid g;
    g.max_ratio = 5.0f;
    g.area.end = 0.2f;
    // The size must match the grid's default 100 cells per axis; narrowing the area range below
    // one changes the cell width, not the count.
    std::vector<std::int32_t> batched(100 * 100 * 100, 0), stepped(batched.size(), 0);
    const captured_report sink;
    accum3(in, g, batched, sink.streams().err);
    center_area_vote_step b(g, stepped);
    // accum3 has already run without these two assignments, while the direct sweep reads them from
    // the setup. The grids can only agree if both sweeps use equivalent settings, so a change to
    // those of accum3 has to be repeated here.
    in.steps = 100;
    in.area_limit = 1.0;
    sweep_edge_pair(in, sink.streams().err, one_by_one{b});
    // Guards the comparison below, which two empty grids would also pass.
    EXPECT_GT(std::count_if(batched.begin(), batched.end(), [](std::int32_t v) { return v > 0; }),
              1000);
    EXPECT_EQ(batched, stepped);
}

}  // namespace
