// The public interface, called on images in memory: edges with known values,
// votes that find generated ellipses, and the refusals of bad settings.

#include "ellipse_pairs/ellipse_pairs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "scenes/synthetic.h"

namespace ep = ellipse_pairs;

namespace {

// 20 columns x 16 rows, columns 0-9 at 0 and 10-19 at 100.
std::vector<std::uint8_t> vertical_step() {
    std::vector<std::uint8_t> img(20 * 16, 0);
    for (int r = 0; r < 16; ++r)
        for (int c = 10; c < 20; ++c)
            img[static_cast<std::size_t>(r * 20 + c)] = 100;
    return img;
}

TEST(detect_edges, keeps_the_western_column_of_a_vertical_step) {
    const std::vector<std::uint8_t> img = vertical_step();
    ep::edge_options opt;
    // A strength of 245 passes even the high limit, so column 9 counts as an edge on its own,
    // whatever its neighbours hold.
    opt.high = 200;
    opt.low = 100;
    const ep::edge_images e = ep::detect_edges({img.data(), 16, 20}, opt);
    ASSERT_EQ(e.strength.rows, 16);
    ASSERT_EQ(e.strength.cols, 20);
    // Away from the border effects (rows 6 to 9) only column 9 survives
    // suppression: a gradient of 35 grey levels a pixel, brighter to the
    // right.
    for (int r = 6; r <= 9; ++r)
        for (int c = 0; c < 20; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            const std::size_t p = static_cast<std::size_t>(r * 20 + c);
            // The edge image carries the strength itself, 245, and not a mere 0 or 1 mark.
            EXPECT_EQ(e.strength.pixels[p], c == 9 ? 245 : 0);
            EXPECT_EQ(e.orientation.pixels[p], c == 9 ? 128 : 0);
            EXPECT_EQ(e.edges.pixels[p], c == 9 ? 245 : 0);
        }
}

TEST(detect_edges, agrees_with_its_two_steps) {
    const ellipse_shape shapes[] = {{40.0, 30.0, 20.0, 12.0, 0.5}};
    const int levels[] = {200};
    const std::vector<std::uint8_t> img = ellipse_image(64, 80, shapes, levels, 50, 6);
    const ep::image_view view{img.data(), 64, 80};
    // The settings are sigma, the high limit and the low limit, in that order. The two calls below
    // must repeat them, since the results are compared byte for byte.
    const ep::edge_images all = ep::detect_edges(view, {1.5, 120, 30});
    std::vector<std::uint8_t> strength(img.size()), orientation(img.size()), edges(img.size());
    // Has to run before track_edges, which reads the strengths written here. Both fill buffers
    // that the caller has already sized to one byte a pixel.
    ep::compute_gradients(view, 1.5, strength, orientation);
    ep::track_edges({strength.data(), 64, 80}, 120, 30, edges);
    EXPECT_EQ(all.strength.pixels, strength);
    EXPECT_EQ(all.orientation.pixels, orientation);
    EXPECT_EQ(all.edges.pixels, edges);
    // The ellipse's outline is found: some edge pixel lies on it.
    std::size_t on_outline = 0;
    // Adds 1 for each nonzero pixel, wherever it lies. An outline with semi-axes 20 and 12 is
    // about 102 pixels long, so a bound of 60 leaves room for gaps and diagonal steps.
    for (std::size_t p = 0; p < edges.size(); ++p)
        on_outline += edges[p] != 0;
    EXPECT_GT(on_outline, 60u);
}

TEST(detect_edges, refuses_bad_settings_and_handles_empty_images) {
    const std::vector<std::uint8_t> img(16, 0);
    const ep::image_view view{img.data(), 4, 4};
    // One rule is broken at a time: a negative sigma, a high limit below the low one, a low limit
    // of 0, then a negative row count.
    EXPECT_THROW(ep::detect_edges(view, {-1.0, 255, 1}), std::invalid_argument);
    EXPECT_THROW(ep::detect_edges(view, {1.0, 10, 20}), std::invalid_argument);
    EXPECT_THROW(ep::detect_edges(view, {1.0, 255, 0}), std::invalid_argument);
    EXPECT_THROW(ep::detect_edges({nullptr, -1, 4}), std::invalid_argument);
    std::vector<std::uint8_t> short_buffer(3);
    EXPECT_THROW(ep::compute_gradients(view, 1.0, short_buffer, short_buffer),
                 std::invalid_argument);
    // Zero rows or zero columns make a valid image even with a null pointer: the result is empty
    // and nothing is thrown.
    for (const ep::image_view empty : {ep::image_view{nullptr, 0, 0}, ep::image_view{nullptr, 0, 7},
                                       ep::image_view{nullptr, 7, 0}}) {
        const ep::edge_images e = ep::detect_edges(empty);
        EXPECT_TRUE(e.edges.pixels.empty());
    }
}

// Three ellipses, their gradient pair and its view.
struct scene {
    // An entry holds the centre x and y, the two semi-axes and the tilt in radians.
    std::vector<ellipse_shape> shapes = {{70.0, 80.0, 30.0, 20.0, 0.4},
                                         {180.0, 170.0, 40.0, 25.0, -0.7},
                                         {190.0, 60.0, 22.0, 13.2, 1.2}};
    // Built from shapes, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    gradient_images images = ellipse_gradients(256, 256, shapes, 200);
    // The view points into images and owns nothing, so the scene must outlive it.
    ep::gradient_view view() const {
        return {{images.angle.data(), 256, 256}, {images.magnitude.data(), 256, 256}};
    }
};

// Whether one of the first n peaks lies within `cells` of the cell of
// (x, y), pixels of a 256 x 256 image, on a 100-cell axis pair (y first).
bool peak_near(const ep::vote_result& r, std::size_t n, double x, double y, int cells) {
    // Truncation picks the cell: a centre at (70, 80) gives ix = 27 from 27.3 and iy = 31 from
    // 31.25.
    const int ix = static_cast<int>(x / 256 * 100), iy = static_cast<int>(y / 256 * 100);
    for (std::size_t k = 0; k < std::min(n, r.peaks.size()); ++k)
        if (std::abs(r.peaks[k].index[0] - iy) <= cells &&
            std::abs(r.peaks[k].index[1] - ix) <= cells)
            return true;
    return false;
}

TEST(vote_centers, its_strongest_peaks_are_the_ellipse_centers) {
    const scene s;
    ep::center_vote_options opt;
    opt.pairs.box_width = opt.pairs.box_height = 60;
    opt.pairs.edge_count = 0;  // every outline pixel votes
    const ep::vote_result r = ep::vote_centers(s.view(), opt);
    EXPECT_EQ(r.shape[0], 100);
    EXPECT_EQ(r.shape[1], 100);
    EXPECT_EQ(r.shape[2], 1);
    // With edge_count 0 no ranking takes place, and the threshold is 1, the smallest strength that
    // is not zero.
    EXPECT_EQ(r.threshold.threshold, 1);
    EXPECT_FALSE(r.threshold.ranked);
    ASSERT_GE(r.peaks.size(), 3u);
    // peak_near takes the first n peaks for the strongest, which holds only while the counts never
    // rise along the list.
    for (std::size_t k = 1; k < r.peaks.size(); ++k)
        ASSERT_GE(r.peaks[k - 1].count, r.peaks[k].count);
    for (const ellipse_shape& e : s.shapes) {
        SCOPED_TRACE(testing::Message() << e.cx << "," << e.cy);
        // The centres fall in cells (27, 31), (70, 66) and (74, 23), x first. No peak can be
        // within 2 cells of two of them, so the three strongest peaks must match the ellipses one
        // to one.
        EXPECT_TRUE(peak_near(r, 3, e.cx, e.cy, 2));
    }

    // The same votes into a grid the caller owns.
    std::vector<std::int32_t> counts(100 * 100, 0);
    // The 1 repeats the threshold that vote_centers reported above, so that the same pixels vote.
    // The buffer needs one entry for each of the 100 x 100 cells.
    ep::accumulate_centers(s.view(), 1, opt.grid, opt.pairs, counts);
    EXPECT_EQ(counts, r.counts);
}

TEST(vote_area_orient, around_a_given_center_finds_its_area_and_tilt) {
    const scene s;
    const ellipse_shape& e = s.shapes[0];
    ep::area_orient_vote_options opt;
    opt.pairs.box_width = opt.pairs.box_height = 60;
    opt.pairs.edge_count = 0;
    // The first ellipse covers pi * 30 * 20 / 65536 = 0.0288 of the image, so an axis ending at
    // 0.1 still holds it, in cells of 0.001.
    opt.grid.area.end = 0.1f;
    opt.grid.center_filter = true;
    opt.grid.center_distance = 0.02f;
    // Given centres are fractions of width and height with x first, here (0.273, 0.3125), whereas
    // the peaks of a centre vote put y first.
    opt.centers = {{static_cast<float>(e.cx / 256), static_cast<float>(e.cy / 256)}};
    const ep::vote_result r = ep::vote_area_orient(s.view(), opt);
    ASSERT_FALSE(r.peaks.empty());
    // A square image keeps the tilt; the area is pi a b over the image.
    const double area = std::numbers::pi * e.a * e.b / (256.0 * 256.0);
    EXPECT_NEAR(ep::cell_center(opt.grid.area, r.peaks[0].index[0]), area, 2 * 0.1 / 100);
    EXPECT_NEAR(ep::cell_center(opt.grid.orientation, r.peaks[0].index[1]), e.tilt,
                2 * std::numbers::pi / 100);
}

TEST(vote_center_area, finds_center_and_area_together) {
    const scene s;
    ep::center_area_vote_options opt;
    opt.pairs.box_width = opt.pairs.box_height = 60;
    opt.pairs.edge_count = 0;
    // The three ellipses cover about 0.029, 0.048 and 0.014 of the image, so all fit on the
    // shortened axis.
    opt.grid.area.end = 0.1f;
    const ep::vote_result r = ep::vote_center_area(s.view(), opt);
    EXPECT_EQ(r.shape[2], 100);
    ASSERT_FALSE(r.peaks.empty());
    bool found = false;
    for (std::size_t k = 0; k < std::min<std::size_t>(5, r.peaks.size()); ++k) {
        const ep::peak& p = r.peaks[k];
        for (const ellipse_shape& e : s.shapes) {
            const double area = std::numbers::pi * e.a * e.b / (256.0 * 256.0);
            // One peak has to match a single ellipse in y, x and area at once, and one such match
            // among the first five peaks is enough.
            found |= std::abs(p.index[0] - static_cast<int>(e.cy / 256 * 100)) <= 2 &&
                     std::abs(p.index[1] - static_cast<int>(e.cx / 256 * 100)) <= 2 &&
                     std::abs(ep::cell_center(opt.grid.area, p.index[2]) - area) <= 3 * 0.1 / 100;
        }
    }
    EXPECT_TRUE(found);
}

TEST(votes, refuse_bad_settings) {
    const scene s;
    ep::center_vote_options no_cells;
    no_cells.grid.x.cells = 0;
    EXPECT_THROW(ep::vote_centers(s.view(), no_cells), std::invalid_argument);
    ep::center_vote_options too_many_edges;
    // An edge_count of n selects the strength ranked n + 1, as the choose_threshold test shows,
    // and 65536 pixels have no 65537th.
    too_many_edges.pairs.edge_count = 256 * 256;
    EXPECT_THROW(ep::vote_centers(s.view(), too_many_edges), std::invalid_argument);
    ep::gradient_view mismatched = s.view();
    mismatched.magnitude.cols = 128;
    EXPECT_THROW(ep::vote_centers(mismatched), std::invalid_argument);
    std::vector<std::int32_t> wrong_size(99);
    EXPECT_THROW(ep::accumulate_centers(s.view(), 1, {}, {}, wrong_size), std::invalid_argument);
    ep::center_area_vote_options huge;
    huge.grid.area.cells = 1000;
    huge.grid.x.cells = 100000;  // 10^10 cells
    EXPECT_THROW(ep::vote_center_area(s.view(), huge), std::invalid_argument);
}

TEST(choose_threshold, ranks_the_strengths) {
    std::vector<std::uint8_t> m(200, 0);
    // The ten strengths sit 13 pixels apart, the last at index 117; the other 190 pixels stay 0,
    // hence the minimum of 0 below.
    for (std::size_t i = 0; i < 10; ++i)
        m[i * 13] = static_cast<std::uint8_t>(10 * (i + 1));  // 10, 20, ..., 100
    ep::pair_search p;
    p.edge_count = 3;  // the fourth largest
    // Counting down 100, 90, 80, 70, the fourth value is 70, which leaves exactly three pixels
    // above the threshold.
    const ep::threshold_choice t = ep::choose_threshold({m.data(), 10, 20}, p);
    EXPECT_TRUE(t.ranked);
    EXPECT_EQ(t.threshold, 70);
    EXPECT_EQ(t.max_strength, 100);
    EXPECT_EQ(t.min_strength, 0);
    p.edge_count = -1;  // 1% of 200 pixels: 2, the third largest
    EXPECT_EQ(ep::choose_threshold({m.data(), 10, 20}, p).threshold, 80);
}

}  // namespace
