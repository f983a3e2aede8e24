// Work shared among threads: every item done once, whatever the threads
// and blocks; a failure rethrown as the lowest-numbered item's.

#include "common/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

TEST(parallel_for, does_every_item_once_for_any_threads_and_blocks) {
    struct shape {
        int threads;
        std::size_t count, grain;
    };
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

TEST(parallel_for, counts_threads) {
    EXPECT_GE(common::available_threads(), 1);
    EXPECT_EQ(common::thread_count(3), 3);
    EXPECT_EQ(common::thread_count(0), common::available_threads());
}

}  // namespace
