#include "edges/hysteresis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/capture.h"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes track(int high, int low, int cols, int rows, const bytes& strength,
            std::string* report = nullptr) {
    bytes edge(strength.size(), 77);  // the tracker must clear it first
    const bytes orientation(strength.size());
    captured_report out;
    thresholding_tracker(high, low, cols, rows, edge, strength, orientation, out.err_stream());
    if (report != nullptr)
        *report = out.err();
    return edge;
}

struct tracking_case {
    const char* name;
    int cols, rows, high, low;
    bytes strength;
    bytes expected;
};

// Each fixture is laid out row by row; the comments give the walk.
TEST(canny_tracking, walks_follow_the_scan_orders_and_never_branch) {
    const tracking_case cases[] = {
        // From the start the scan meets the western column first; the walk
        // ends there and never comes back for the eastern neighbour.
        {"fork goes west",
         5,
         3,
         200,
         50,
         {0, 0, 0, 0, 0, 0, 100, 255, 100, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 0, 0, 0, 100, 255, 0, 0, 0, 0, 0, 0, 0}},
        // Within a column the scan runs from the top: north beats south.
        {"north before south",
         3,
         5,
         200,
         50,
         {0, 0, 0, 0, 100, 0, 0, 255, 0, 0, 100, 0, 0, 0, 0},
         {0, 0, 0, 0, 100, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0}},
        // Starts are taken column by column: (0,2) walks first, into the
        // start (1,1), which goes on to (2,2). Taking (1,1) first would walk
        // it west into (0,2), a dead end, and lose (2,2).
        {"starts column by column",
         3,
         3,
         200,
         50,
         {0, 0, 0, 0, 255, 0, 255, 0, 100},
         {0, 0, 0, 0, 255, 0, 255, 0, 100}},
        // A walk reaches the start (2,1) and marks it with its own 220; the
        // weak group on the right is never entered.
        {"chain keeps own strengths",
         6,
         2,
         200,
         50,
         {255, 100, 0, 0, 100, 100, 0, 0, 220, 0, 100, 100},
         {255, 100, 0, 0, 0, 0, 0, 0, 220, 0, 0, 0}},
        // Starts in two corners, their neighbourhoods cut to the image.
        {"corners",
         4,
         3,
         200,
         50,
         {0, 0, 0, 255, 0, 70, 0, 80, 255, 0, 0, 0},
         {0, 0, 0, 255, 0, 70, 0, 80, 255, 0, 0, 0}},
        {"no start", 3, 2, 200, 50, {199, 150, 100, 60, 50, 199}, {0, 0, 0, 0, 0, 0}},
        {"below low is a wall", 4, 1, 200, 50, {255, 49, 100, 100}, {255, 0, 0, 0}},
        {"empty image", 0, 0, 255, 1, {}, {}},
    };
    for (const tracking_case& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(track(t.high, t.low, t.cols, t.rows, t.strength), t.expected);
    }
}

TEST(canny_tracking, prints_its_thresholds) {
    std::string report;
    track(200, 50, 2, 2, bytes(4), &report);
    EXPECT_EQ(report, "thresholding_tracker: tracking edges, high=200, low=50\n");
}

TEST(canny_tracking, follow_does_nothing_at_a_marked_pixel) {
    const bytes strength = {255, 100, 100};
    const bytes orientation(3);
    bytes edge = {9, 0, 0};
    EXPECT_EQ(follow(0, 0, 50, 3, 1, edge, strength, orientation), 0);
    EXPECT_EQ(edge, (bytes{9, 0, 0}));
    EXPECT_EQ(follow(1, 0, 50, 3, 1, edge, strength, orientation), 1);
    EXPECT_EQ(edge, (bytes{9, 100, 100}));
}

// The tracker written plainly: scan column by column, follow from every
// strong pixel.
bytes reference_track(int high, int low, int cols, int rows, const bytes& strength) {
    bytes edge(strength.size(), 0);
    for (int x = 0; x < cols; ++x)
        for (int y = 0; y < rows; ++y)
            if (strength[static_cast<std::size_t>(y * cols + x)] >= high)
                follow(x, y, low, cols, rows, edge, strength, {});
    return edge;
}

TEST(canny_tracking, both_trackers_agree_with_the_plain_scan_on_random_forks) {
    // Sparse random strengths make forks, loops and chains that touch the
    // border; widths around the 64-column blocks of the start search.
    std::mt19937 rng(17);
    for (int trial = 0; trial < 60; ++trial) {
        const int cols = 1 + static_cast<int>(rng() % 150), rows = 1 + static_cast<int>(rng() % 90);
        const int low = 1 + static_cast<int>(rng() % 100);
        const int high = low + static_cast<int>(rng() % (256 - low));
        SCOPED_TRACE(testing::Message()
                     << cols << " x " << rows << " high " << high << " low " << low);
        bytes strength(static_cast<std::size_t>(cols * rows));
        for (auto& v : strength)
            v = rng() % 3 == 0 ? static_cast<std::uint8_t>(rng() % 256) : 0;
        const bytes want = reference_track(high, low, cols, rows, strength);
        EXPECT_EQ(track(high, low, cols, rows, strength), want);
        std::vector<std::uint32_t> starts;
        for (int x = 0; x < cols; ++x)
            for (int y = 0; y < rows; ++y)
                if (strength[static_cast<std::size_t>(y * cols + x)] >= high)
                    starts.push_back(static_cast<std::uint32_t>(y * cols + x));
        bytes edge(strength.size(), 77);
        track_from_starts(high, low, cols, rows, edge, strength, starts, nullptr);
        EXPECT_EQ(edge, want);
    }
}

TEST(canny_tracking, one_pixel_chain_through_a_large_image_is_marked_whole) {
    // A serpentine of weak pixels filling a 4096 x 4096 image: even rows
    // run over columns 1 to cols - 2, joined alternately by one pixel in
    // column cols - 1 and in column 0 of the odd row between them, so that
    // no two pixels of the chain touch except consecutive ones. The only
    // start is its first pixel; a walk that recursed per step would need
    // some eight million frames.
    const int cols = 4096;
    const int rows = 4096;
    bytes strength(static_cast<std::size_t>(cols) * rows);
    auto set = [&](int x, int y) {
        strength[static_cast<std::size_t>(y) * cols + x] = 60;
    };
    for (int y = 0; y < rows; y += 2) {
        for (int x = 1; x <= cols - 2; ++x)
            set(x, y);
        if (y + 1 < rows)
            set((y / 2) % 2 == 0 ? cols - 1 : 0, y + 1);
    }
    strength[1] = 255;
    const bytes edge = track(200, 50, cols, rows, strength);
    EXPECT_TRUE(edge == strength);
}

}  // namespace
