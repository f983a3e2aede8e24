// Work shared among threads: every item done once, whatever the threads
// and blocks; a failure rethrown as the lowest-numbered item's.

#include "common/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// Counts the calls for each item in its own atomic, as several threads may be counting at once. A
// skipped item would show 0 and a repeated one 2.
TEST(parallel_for, does_every_item_once_for_any_threads_and_blocks) {
    struct shape {
        int threads;
        std::size_t count, grain;
    };
    // Covers no items, fewer items than threads, and blocks that don't divide the count: 100 items
    // in blocks of 7 make 14 full blocks and one of 2.
    for (const shape s : {shape{1, 10, 1}, shape{4, 0, 1}, shape{4, 1, 1}, shape{3, 100, 7},
                          shape{8, 1000, 1}, shape{64, 5, 2}}) {
        std::vector<std::atomic<int>> done(s.count);
        common::parallel_for(s.threads, s.count, s.grain, [&](std::size_t i) { ++done[i]; });
        for (std::size_t i = 0; i < s.count; ++i)
            EXPECT_EQ(done[i].load(), 1) << s.threads << " threads, item " << i;
    }
}

TEST(parallel_for, rethrows_the_failure_of_the_lowest_item) {
    for (const int threads : {1, 4}) {
        try {
            // Items 37, 137, 237 and 337 all throw, so with four threads several failures can
            // compete.
            common::parallel_for(threads, 400, 1, [](std::size_t i) {
                if (i % 100 == 37)
                    throw std::runtime_error("item " + std::to_string(i));
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // Items are handed out in order, so item 37 always starts.
            EXPECT_STREQ(e.what(), "item 37") << threads << " threads";
        }
    }
}

TEST(ordered_pipeline, takes_every_item_in_order_once_made_and_never_runs_past_the_window) {
    for (const int threads : {0, 1, 3, 8}) {
        const std::size_t count = 500, window = 7;
        // A ring of 7 slots shared by both sides: items 3 and 10 both use slot 3, so item 10 must
        // not be made before item 3 is taken.
        std::vector<int> place(window, -1);
        std::vector<std::size_t> taken;
        std::atomic<std::size_t> consumed{0};
        std::atomic<bool> past{false};
        common::ordered_pipeline(
            threads, count, window,
            [&](std::size_t i, std::size_t worker) {
                // Item 7 may start only once item 0 is taken. Workers are numbered from 1, and
                // with 0 threads the only number allowed is 1.
                if (i >= consumed.load() + window || worker < 1 ||
                    worker > static_cast<std::size_t>(std::max(threads, 1)))
                    past = true;
                place[i % window] = static_cast<int>(i);
            },
            [&](std::size_t i) {
                // A slot reused too early would hold i + 7, and one not yet filled would hold -1
                // or i - 7.
                EXPECT_EQ(place[i % window], static_cast<int>(i));
                // A plain vector without a lock, so the taking side must run one call at a time.
                taken.push_back(i);
                // Set before the callback returns, so that a maker let in by this item's
                // completion doesn't see the old count and report a false overrun.
                consumed = i + 1;
            });
        EXPECT_FALSE(past.load()) << threads << " threads";
        ASSERT_EQ(taken.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(taken[i], i);
    }
}

TEST(ordered_pipeline, stops_at_the_first_failure_of_either_side) {
    for (const int threads : {0, 4}) {
        std::size_t taken = 0;
        EXPECT_THROW(common::ordered_pipeline(
                         threads, 300, 16,
                         [](std::size_t i, std::size_t) {
                             // Items 0 to 119 must still be taken before the failure of item 120
                             // comes out, hence the count of 120.
                             if (i == 120 || i == 250)
                                 throw std::runtime_error("made");
                         },
                         [&](std::size_t) { ++taken; }),
                     std::runtime_error);
        EXPECT_EQ(taken, 120u) << threads << " threads";
        taken = 0;
        EXPECT_THROW(common::ordered_pipeline(
                         threads, 300, 16, [](std::size_t, std::size_t) {},
                         [&](std::size_t i) {
                             // Throws before counting, so items 0 to 39 give 40. The exception
                             // type differs from the maker's, which shows which side failed.
                             if (i == 40)
                                 throw std::logic_error("taken");
                             ++taken;
                         }),
                     std::logic_error);
        EXPECT_EQ(taken, 40u);
    }
}

TEST(parallel_for, counts_threads) {
    EXPECT_GE(common::available_threads(), 1);
    // A positive request is kept as it is, whatever the machine has; 0 asks for the available
    // number.
    EXPECT_EQ(common::thread_count(3), 3);
    EXPECT_EQ(common::thread_count(0), common::available_threads());
}

}  // namespace
