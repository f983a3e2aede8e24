#include "votes/center_votes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "peaks/peaks.h"
#include "scenes/synthetic.h"
#include "tests/support/capture.h"

using namespace center_votes;

namespace {

// An ellipse centred on (cx, cy) in frame units: x-semi-axis r, y-semi-axis
// r / 2 (axis ratio 2), or a circle of radius r when round.
conic_coeffs ellipse_at(float cx, float cy, bool round = false, float r = 0.01f) {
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
    std::vector<std::int32_t> batched(10000, 0), stepped(10000, 0);
    std::FILE* sink = std::tmpfile();
    center_vote_step a(g, batched), b(g, stepped);
    sweep_edge_pair(in, sink, a);
    sweep_edge_pair(in, sink, one_by_one{b});
    std::fclose(sink);
    EXPECT_GT(std::count_if(batched.begin(), batched.end(), [](std::int32_t v) { return v > 0; }),
              100);
    EXPECT_EQ(batched, stepped);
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
    std::vector<std::int32_t> marks(grid.size(), 0);
    find_local_maxima(grid, 100, 100, marks, rep.streams().err);
    return gather_peaks(grid, marks, 100, 100);
}

// True when one of the first n records lies within `cells` cells of the
// centre (cx, cy) given in pixels of a 256 x 256 image.
bool found_near(const std::vector<peak_record>& records, std::size_t n, double cx, double cy,
                int cells) {
    const int ix = static_cast<int>(cx / 256 * 100), iy = static_cast<int>(cy / 256 * 100);
    for (std::size_t r = 0; r < std::min(n, records.size()); ++r)
        if (std::abs(records[r].idx2 - ix) <= cells && std::abs(records[r].idx1 - iy) <= cells)
            return true;
    return false;
}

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

TEST(center_accum2, the_default_box_finds_ellipses_that_fit_in_it) {
    const ellipse_shape shapes[] = {{60.0, 60.0, 11.0, 7.0, 0.3}, {170.0, 140.0, 9.0, 6.0, -1.0}};
    const gradient_images img = ellipse_gradients(256, 256, shapes, 150);
    const auto records = strongest_centers(img, 25, 1);
    for (const ellipse_shape& e : shapes)
        EXPECT_TRUE(found_near(records, 2, e.cx, e.cy, 1));
}

}  // namespace
