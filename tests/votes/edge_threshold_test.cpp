/*
 * Tests the choice of an edge threshold by rank. Random byte arrays are first ranked by a plain
 * index sort, and ranked_value has to return the same value at each rank. Hand-worked tables then
 * check which count and threshold choose_edge_threshold settles on, and which counts it refuses.
 */
#include "votes/edge_threshold.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

// The index sort that defines the ranked threshold: a quicksort on an index
// array (1-based) with median-of-three pivots, insertion sort below eight
// entries and an explicit stack, smaller part first. Kept here as the plain
// reference that ranked_value must agree with.
void indexx_int(std::size_t n, const std::vector<std::int32_t>& value,
                std::vector<std::size_t>& index) {
    // Slot 0 is unused here and in value, so ranks and indices both start at 1. The values stay in
    // place and only the indices move. n must be at least 1, because r - l is unsigned.
    index.assign(n + 1, 0);
    for (std::size_t j = 1; j <= n; ++j)
        index[j] = j;
    std::vector<std::size_t> stack;
    std::size_t l = 1, r = n;
    for (;;) {
        if (r - l < 7) {
            for (std::size_t j = l + 1; j <= r; ++j) {
                const std::size_t key = index[j];
                std::size_t i = j;
                while (i > l && value[index[i - 1]] > value[key]) {
                    index[i] = index[i - 1];
                    --i;
                }
                index[i] = key;
            }
            if (stack.empty())
                return;
            r = stack.back();
            stack.pop_back();
            l = stack.back();
            stack.pop_back();
            continue;
        }
        // After these swaps value[index[l + 1]] <= value[index[l]] <= value[index[r]]. The median
        // at l is the pivot, and the two outer entries stop the scans below, which therefore need
        // no bounds check.
        std::swap(index[(l + r) / 2], index[l + 1]);
        if (value[index[l + 1]] > value[index[r]])
            std::swap(index[l + 1], index[r]);
        if (value[index[l]] > value[index[r]])
            std::swap(index[l], index[r]);
        if (value[index[l + 1]] > value[index[l]])
            std::swap(index[l + 1], index[l]);
        std::size_t i = l + 1, j = r;
        const std::size_t p = index[l];
        const std::int32_t key = value[p];
        for (;;) {
            // Both scans also stop at entries equal to the pivot, which spreads ties over both
            // parts instead of piling them up on one side.
            do
                ++i;
            while (value[index[i]] < key);
            do
                --j;
            while (value[index[j]] > key);
            if (j < i)
                break;
            std::swap(index[i], index[j]);
        }
        index[l] = index[j];
        index[j] = p;
        // The pivot is now final at j, leaving l to j - 1 and i to r. Pushing the larger part and
        // going on with the smaller keeps the stack logarithmic in n.
        if (r - i + 1 >= j - l) {
            stack.push_back(i);
            stack.push_back(r);
            r = j - 1;
        } else {
            stack.push_back(l);
            stack.push_back(j - 1);
            l = i;
        }
    }
}

TEST(ranked_value, agrees_with_the_index_sort_at_every_rank) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        const std::size_t n = 1 + rng() % 400;
        // Even trials draw from the four values 0 to 3, odd ones from the whole byte range.
        const int spread = trial % 2 ? 256 : 4;  // many ties, or few
        std::vector<std::uint8_t> bytes(n);
        std::vector<std::int32_t> value(n + 1, 0);
        for (std::size_t p = 0; p < n; ++p) {
            bytes[p] = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(spread));
            value[p + 1] = bytes[p];
        }
        std::vector<std::size_t> index;
        indexx_int(n, value, index);
        for (std::size_t rank = 1; rank <= n; ++rank)
            ASSERT_EQ(ranked_value(bytes, static_cast<std::int64_t>(rank)), value[index[rank]]);
    }
}

struct threshold_case {
    const char* name;
    std::vector<std::uint8_t> magnitude;
    std::int32_t nedges, fixed;
    std::int32_t want_nedges, want_threshold;
    bool want_ranked;
    std::int32_t want_max, want_min;  // when ranked
};

std::vector<std::uint8_t> ramp(std::size_t n, std::size_t nonzero) {
    // nonzero pixels of strengths 1, 2, ... and the rest 0
    std::vector<std::uint8_t> m(n, 0);
    // The step of 7 shares no factor with the n of 1000 used below, so the positions are distinct
    // and exactly nonzero pixels are set.
    for (std::size_t i = 0; i < nonzero; ++i)
        m[i * 7 % n] = static_cast<std::uint8_t>(1 + i % 255);
    return m;
}

TEST(choose_edge_threshold, chooses_by_rank_or_takes_the_fixed_threshold) {
    std::vector<std::uint8_t> big(65536, 0);
    for (std::size_t i = 0; i < 1000; ++i)
        big[i * 61] = static_cast<std::uint8_t>(i % 250 + 1);  // values 1..250, each 4 times
    // The 656th largest of 4 x (1..250): the top 655 are 250 down to 87 (164 values x 4 =
    // 656 entries), so entry 656 is 87.
    std::vector<std::uint8_t> five(50, 5);
    std::vector<std::uint8_t> one_to_ten(10);
    for (int i = 0; i < 10; ++i)
        one_to_ten[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 - i);
    // The threshold is the value at ascending rank size - nedges. For 1 to 10 and nedges 3, rank 7
    // holds 7. With 20 non-zero pixels in 1000 and nedges 100, rank 900 falls among the 980 zeros
    // and the result is raised to 1; with 200 non-zero it is the 100th of them, 100.
    const threshold_case cases[] = {
        {"default on 256 x 256", big, -1, 1, 655, 87, true, 250, 0},
        {"default below 100 pixels is fixed", five, -1, 1, 0, 1, false, 0, 0},
        {"-e 0 -t 40", one_to_ten, 0, 40, 0, 40, false, 0, 0},
        {"-e 0 -t 0 stays 0", one_to_ten, 0, 0, 0, 0, false, 0, 0},
        {"-t ignored when ranking", one_to_ten, 3, 30, 3, 7, true, 10, 1},
        {"all equal", five, 10, 1, 10, 5, true, 5, 5},
        {"picsize - 1 takes the smallest", one_to_ten, 9, 1, 9, 1, true, 10, 1},
        {"1 takes the second largest", one_to_ten, 1, 1, 1, 9, true, 10, 1},
        {"fewer non-zero than wanted: 1, not 0", ramp(1000, 20), 100, 1, 100, 1, true, 20, 0},
        {"more non-zero than wanted: unchanged", ramp(1000, 200), 100, 1, 100, 100, true, 200, 0},
    };
    for (const threshold_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = choose_edge_threshold(
            c.magnitude, static_cast<std::int32_t>(c.magnitude.size()), c.nedges, c.fixed);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->nedges, c.want_nedges);
        EXPECT_EQ(t->threshold, c.want_threshold);
        EXPECT_EQ(t->ranked, c.want_ranked);
        if (c.want_ranked) {
            EXPECT_EQ(t->max_strength, c.want_max);
            EXPECT_EQ(t->min_strength, c.want_min);
        }
    }
}

// Ten pixels have ranks 1 to 10. Counts of 10, 11 and -2 would ask for ranks 0, -1 and 12, while 9
// still gives rank 1. The value -1 is absent because it selects the default count.
TEST(choose_edge_threshold, has_no_rank_for_counts_outside_the_raster) {
    const std::vector<std::uint8_t> m(10, 3);
    for (std::int32_t bad : {10, 11, -2}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(choose_edge_threshold(m, 10, bad, 1).has_value());
    }
    EXPECT_TRUE(choose_edge_threshold(m, 10, 9, 1).has_value());
    // The default is a hundredth of the pixels, rounded down, so it reaches 0 below 100 pixels.
    EXPECT_EQ(default_edge_count(65536), 655);
    EXPECT_EQ(default_edge_count(99), 0);
}

}  // namespace
