// Image views with a row stride and colour views: every entry point reads
// them as it reads the same pixels in rows without gaps; and the version
// macros of the generated header.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ellipse_pairs/ellipse_pairs.h"
#include "ellipse_pairs/find_ellipses.h"
#include "scenes/synthetic.h"

namespace ep = ellipse_pairs;

namespace {

constexpr int rows = 72, cols = 90;

std::vector<std::uint8_t> scene() {
    // The centres are 34 pixels apart and the longer semi-axes add up to 31, so the ellipses
    // cannot touch and the tests can expect two separate finds.
    const ellipse_shape shapes[] = {{40.0, 34.0, 22.0, 13.0, 0.4}, {70.0, 50.0, 9.0, 7.0, -0.8}};
    const int levels[] = {200, 60};
    return ellipse_image(rows, cols, shapes, levels, 90, 5);
}

// The pixels of a rows x cols image placed in rows `stride` bytes apart,
// the gaps filled with 255 and 0 by turns, which no result may see.
std::vector<std::uint8_t> with_gaps(const std::vector<std::uint8_t>& img, int width,
                                    std::ptrdiff_t stride) {
    // Width and stride are in bytes, so a colour row of two pixels has width 6. The size of img
    // must be a multiple of width, and stride at least width, or the rows would overlap.
    const int height = static_cast<int>(img.size()) / width;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(stride * height));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = i % 2 != 0 ? 255 : 0;
    // Copying comes after the filling, which also covers the places of the pixels.
    for (int r = 0; r < height; ++r)
        std::copy_n(img.begin() + r * width, width, out.begin() + r * stride);
    return out;
}

TEST(image_views, a_row_stride_reads_the_pixels_of_the_rows_without_gaps) {
    const std::vector<std::uint8_t> img = scene();
    const ep::image_view packed{img.data(), rows, cols};
    const ep::edge_images e = ep::detect_edges(packed, {1.0, 60, 20});
    ep::center_vote_options votes;
    votes.pairs.box_width = votes.pairs.box_height = 40;
    const ep::vote_result centres =
        ep::vote_centers({e.orientation.view(), e.strength.view()}, votes);
    const auto found = ep::find_ellipses(packed);
    // Stops the test here if the reference is wrong; otherwise the comparisons below could agree
    // on empty lists.
    ASSERT_EQ(found.size(), 2u);
    // The first stride states the row width outright and leaves no gaps. The second, 103, is odd,
    // so the filler in a given gap column changes between 0 and 255 from row to row.
    for (const std::ptrdiff_t stride : {std::ptrdiff_t{cols}, std::ptrdiff_t{cols + 13}}) {
        SCOPED_TRACE("stride " + std::to_string(stride));
        const std::vector<std::uint8_t> gappy = with_gaps(img, cols, stride);
        const ep::image_view view{gappy.data(), rows, cols, stride};
        const ep::edge_images f = ep::detect_edges(view, {1.0, 60, 20});
        EXPECT_EQ(f.edges.pixels, e.edges.pixels);
        EXPECT_EQ(f.strength.pixels, e.strength.pixels);
        EXPECT_EQ(f.orientation.pixels, e.orientation.pixels);
        // The gradient pair with gaps of its own.
        const auto angle = with_gaps(e.orientation.pixels, cols, stride);
        const auto magnitude = with_gaps(e.strength.pixels, cols, stride);
        const ep::gradient_view g{{angle.data(), rows, cols, stride},
                                  {magnitude.data(), rows, cols, stride}};
        const ep::vote_result v = ep::vote_centers(g, votes);
        EXPECT_EQ(v.counts, centres.counts);
        // A threshold ranked from the strengths would shift if the 255s in the gaps were counted.
        EXPECT_EQ(v.threshold.threshold, centres.threshold.threshold);
        std::vector<std::uint8_t> tracked(img.size());
        // Only the input has a stride; the result is written in rows without gaps, one byte for
        // each pixel of img.
        ep::track_edges(g.magnitude, 60, 20, tracked);
        EXPECT_EQ(tracked, e.edges.pixels);
        const auto again = ep::find_ellipses(view);
        ASSERT_EQ(again.size(), found.size());
        // Exact equality is meant: the same pixels must go through the same arithmetic, so no
        // tolerance is given.
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(again[i].cx, found[i].cx);
            EXPECT_EQ(again[i].a, found[i].a);
            EXPECT_EQ(again[i].angle_deg, found[i].angle_deg);
        }
    }
}

TEST(image_views, a_stride_shorter_than_a_row_is_refused) {
    const std::vector<std::uint8_t> img = scene();
    const ep::image_view short_rows{img.data(), rows, cols, cols - 1};
    EXPECT_THROW(ep::detect_edges(short_rows), std::invalid_argument);
    EXPECT_THROW(ep::find_ellipses(short_rows), std::invalid_argument);
    EXPECT_THROW(ep::vote_centers({short_rows, short_rows}), std::invalid_argument);
    // The stride of a colour view counts bytes, not pixels: 30 pixels need 90 bytes, so 89 is one
    // too few.
    EXPECT_THROW(ep::to_grey({img.data(), 2, 30, 89}), std::invalid_argument);
}

TEST(colour_views, become_grey_by_rounded_luma_in_either_order) {
    // Red, green, blue and (10, 20, 30): 0.299 R + 0.587 G + 0.114 B gives
    // 76.245, 149.685, 29.07 and 18.15.
    const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    // The same four pixels with the first and third byte of each exchanged, so both orders must
    // give the same grey.
    const std::vector<std::uint8_t> bgr = {0, 0, 255, 0, 255, 0, 255, 0, 0, 30, 20, 10};
    const std::vector<std::uint8_t> want = {76, 150, 29, 18};
    // Green tells rounding from truncation: 149.685 must become 150, not 149.
    EXPECT_EQ(ep::to_grey({rgb.data(), 2, 2}).pixels, want);
    EXPECT_EQ(ep::to_grey({bgr.data(), 2, 2, 0, ep::channel_order::bgr}).pixels, want);
    // Two pixels take 6 bytes, so a stride of 8 leaves two filler bytes after each row.
    const auto gappy = with_gaps(rgb, 6, 8);
    const ep::image grey = ep::to_grey({gappy.data(), 2, 2, 8});
    EXPECT_EQ(grey.pixels, want);
    EXPECT_EQ(grey.rows, 2);
    EXPECT_EQ(grey.cols, 2);

    // find_ellipses_in_colour: the rows of the grey that luma gives.
    const std::vector<std::uint8_t> img = scene();
    // The three channels differ, so reading one alone or swapping two would change the grey. A
    // value of 200 becomes (200, 55, 100) with luma 103, and 100 becomes (100, 155, 50) with luma
    // 127: contrast is reversed and weaker.
    std::vector<std::uint8_t> colour;
    for (const std::uint8_t v : img)
        colour.insert(colour.end(), {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2)});
    const ep::image luma = ep::to_grey({colour.data(), rows, cols});
    const auto from_colour = ep::find_ellipses_in_colour({colour.data(), rows, cols});
    const auto from_grey = ep::find_ellipses(luma.view());
    // Without a find in the grey image the loop below would compare nothing and still pass.
    ASSERT_FALSE(from_grey.empty());
    ASSERT_EQ(from_colour.size(), from_grey.size());
    for (std::size_t i = 0; i < from_grey.size(); ++i)
        EXPECT_EQ(from_colour[i].cx, from_grey[i].cx);
}

TEST(version, the_macros_are_the_projects_version) {
    EXPECT_STREQ(ELLIPSE_PAIRS_VERSION, EP_PROJECT_VERSION);
    EXPECT_EQ(std::to_string(ELLIPSE_PAIRS_VERSION_MAJOR) + "." +
                  std::to_string(ELLIPSE_PAIRS_VERSION_MINOR) + "." +
                  std::to_string(ELLIPSE_PAIRS_VERSION_PATCH),
              ELLIPSE_PAIRS_VERSION);
    // Two decimal digits each for minor and patch: 1.2.3 would give 10203. Numbers stay in version
    // order only while both are below 100. A mismatch stops the build rather than failing at run
    // time.
    static_assert(ELLIPSE_PAIRS_VERSION_NUMBER ==
                  ELLIPSE_PAIRS_VERSION_MAJOR * 10000 + ELLIPSE_PAIRS_VERSION_MINOR * 100 +
                      ELLIPSE_PAIRS_VERSION_PATCH);
}

}  // namespace
