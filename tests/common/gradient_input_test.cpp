/*
 * Tests the choice of an edge threshold from gradient magnitudes and the loading of an angle and
 * magnitude pair. ranked_value is checked against a full index sort, and select_edge_threshold
 * against worked cases that also fix its report text. The loading tests run inside a scratch
 * folder, because load_gradient_pair writes its copies to the current directory. Refusals end the
 * process, so they are tested in child processes by EXPECT_EXIT.
 */
#include "common/gradient_input.h"

#include <gtest/gtest.h>

#include <random>
#include <unistd.h>
#include <utility>

#include "tests/support/capture.h"
#include "tests/support/scratch_dir.h"

namespace {

// The index sort that defines the ranked threshold: a quicksort on an index
// array (1-based) with median-of-three pivots, insertion sort below eight
// entries and an explicit stack, smaller part first. Kept here as the plain
// reference that ranked_value must agree with.
void indexx_int(std::size_t n, const std::vector<std::int32_t>& value, std::vector<std::size_t>& index) {
    // Entry 0 is a filler that keeps index 1-based like value. n must be at least 1: with n = 0
    // the unsigned r - l below would wrap to a huge number.
    index.assign(n + 1, 0);
    for (std::size_t j = 1; j <= n; ++j)
        index[j] = j;
    std::vector<std::size_t> stack;
    std::size_t l = 1, r = n;
    for (;;) {
        // At most seven entries are left in l to r, so insertion sort finishes them. It moves
        // indices and never touches value.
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
            // Bounds come off in the reverse of the order they were pushed: r first, then l.
            r = stack.back();
            stack.pop_back();
            l = stack.back();
            stack.pop_back();
            continue;
        }
        // Brings the middle entry to l + 1, then orders three entries so that value at l + 1 <=
        // value at l <= value at r. The median ends at l as the pivot, and the outer two act as
        // sentinels that stop the scans below without bounds checks.
        std::swap(index[(l + r) / 2], index[l + 1]);
        if (value[index[l + 1]] > value[index[r]]) std::swap(index[l + 1], index[r]);
        if (value[index[l]] > value[index[r]]) std::swap(index[l], index[r]);
        if (value[index[l + 1]] > value[index[l]]) std::swap(index[l + 1], index[l]);
        std::size_t i = l + 1, j = r;
        const std::size_t p = index[l];
        const std::int32_t key = value[p];
        for (;;) {
            // Both scans stop on values equal to the key. Ties are therefore swapped needlessly,
            // but they spread over both sides instead of making one side nearly empty.
            do ++i; while (value[index[i]] < key);
            do --j; while (value[index[j]] > key);
            if (j < i) break;
            std::swap(index[i], index[j]);
        }
        // j is the last place whose value is not above the key, so the pivot moves there, its
        // final position. What remains is l to j - 1 and i to r.
        index[l] = index[j];
        index[j] = p;
        // The larger part is stacked and the smaller handled next. Each pass then at most halves
        // the work in hand, which keeps the stack to a logarithmic depth.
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
    // A fixed seed makes every run draw the same arrays, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        const std::size_t n = 1 + rng() % 400;
        // Even trials draw bytes from 0 to 3, odd ones from 0 to 255. With up to 400 entries, the
        // narrow range makes long runs of equal values.
        const int spread = trial % 2 ? 256 : 4;  // many ties, or few
        std::vector<std::uint8_t> bytes(n);
        std::vector<std::int32_t> value(n + 1, 0);
        for (std::size_t p = 0; p < n; ++p) {
            bytes[p] = static_cast<std::uint8_t>(rng() % static_cast<unsigned>(spread));
            value[p + 1] = bytes[p];
        }
        std::vector<std::size_t> index;
        indexx_int(n, value, index);
        // Rank 1 is the smallest value and rank n the largest. Tied entries may come in any order
        // in index, which is harmless because values are compared, not positions.
        for (std::size_t rank = 1; rank <= n; ++rank)
            ASSERT_EQ(ranked_value(bytes, static_cast<std::int64_t>(rank)), value[index[rank]]);
    }
}

// nedges and fixed are the inputs: -1 asks for the default count, 0 for the fixed threshold, and a
// positive count for ranking. want_err is the whole report, so its wording is tested too.
struct threshold_case {
    const char* name;
    std::vector<std::uint8_t> magnitude;
    std::int32_t nedges, fixed;
    std::int32_t want_nedges, want_threshold;
    std::string want_err;
};

std::vector<std::uint8_t> ramp(std::size_t n, std::size_t nonzero) {
    // nonzero pixels of strengths 1, 2, ... and the rest 0
    std::vector<std::uint8_t> m(n, 0);
    // Steps of 7 scatter the values: i = 1 lands at 7, and i = 143 at 1001 % 1000 = 1. No pixel is
    // written twice as long as n is not a multiple of 7 and nonzero is at most n. Strengths start
    // again at 1 after 255.
    for (std::size_t i = 0; i < nonzero; ++i)
        m[i * 7 % n] = static_cast<std::uint8_t>(1 + i % 255);
    return m;
}

TEST(select_edge_threshold, chooses_by_rank_or_takes_the_fixed_threshold) {
    std::vector<std::uint8_t> big(65536, 0);
    for (std::size_t i = 0; i < 1000; ++i)
        big[i * 61] = static_cast<std::uint8_t>(i % 250 + 1);  // values 1..250, each 4 times
    // The 656th largest of 4 x (1..250): the top 655 are 250 down to 87 (164 values x 4 =
    // 656 entries), so entry 656 is 87.
    std::vector<std::uint8_t> five(50, 5);
    std::vector<std::uint8_t> one_to_ten(10);
    for (int i = 0; i < 10; ++i)
        one_to_ten[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 - i);
    // When ranking, the threshold is the value just below the wanted edges, at rank picsize -
    // nedges from the smallest. For 1 to 10 with 3 edges that is rank 7, value 7, leaving 8, 9 and
    // 10 above it. The default count fits one percent rounded down: 655 for 65536 pixels, but 0
    // for 50, which falls back to the fixed threshold. A ranked 0 is raised to 1, while a fixed 0
    // stays.
    const threshold_case cases[] = {
        {"default on 256 x 256", big, -1, 1, 655, 87,
         "Max coherency: 250\nMin coherency: 0\nEdge threshold used: 87 number of edges: 655\n"},
        {"default below 100 pixels is fixed", five, -1, 1, 0, 1,
         "Edge threshold used: 1 number of edges: 0\n"},
        {"-e 0 -t 40", one_to_ten, 0, 40, 0, 40, "Edge threshold used: 40 number of edges: 0\n"},
        {"-e 0 -t 0 stays 0", one_to_ten, 0, 0, 0, 0, "Edge threshold used: 0 number of edges: 0\n"},
        {"-t ignored when ranking", one_to_ten, 3, 30, 3, 7,
         "Max coherency: 10\nMin coherency: 1\nEdge threshold used: 7 number of edges: 3\n"},
        {"all equal", five, 10, 1, 10, 5,
         "Max coherency: 5\nMin coherency: 5\nEdge threshold used: 5 number of edges: 10\n"},
        {"picsize - 1 takes the smallest", one_to_ten, 9, 1, 9, 1,
         "Max coherency: 10\nMin coherency: 1\nEdge threshold used: 1 number of edges: 9\n"},
        {"1 takes the second largest", one_to_ten, 1, 1, 1, 9,
         "Max coherency: 10\nMin coherency: 1\nEdge threshold used: 9 number of edges: 1\n"},
        {"fewer non-zero than wanted: 1, not 0", ramp(1000, 20), 100, 1, 100, 1,
         "Max coherency: 20\nMin coherency: 0\nEdge threshold used: 1 number of edges: 100\n"},
        {"more non-zero than wanted: unchanged", ramp(1000, 200), 100, 1, 100, 100,
         "Max coherency: 200\nMin coherency: 0\nEdge threshold used: 100 number of edges: 100\n"},
    };
    for (const threshold_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that one case's text does not run into the next.
        captured_report rep;
        const edge_threshold t = select_edge_threshold(c.magnitude, static_cast<std::int32_t>(c.magnitude.size()),
                                                       c.nedges, c.fixed, false, rep.streams());
        EXPECT_EQ(t.nedges, c.want_nedges);
        EXPECT_EQ(t.threshold, c.want_threshold);
        EXPECT_EQ(rep.err(), c.want_err);
        EXPECT_EQ(rep.out(), "");
    }
}

TEST(select_edge_threshold, prints_the_nedges_line_when_asked) {
    captured_report rep;
    std::vector<std::uint8_t> m(65536, 3);
    select_edge_threshold(m, 65536, -1, 1, true, rep.streams());
    EXPECT_EQ(rep.out(), "nedges = 655    picsize=  65536\n");
}

TEST(select_edge_threshold, refuses_edge_counts_outside_the_raster) {
    std::vector<std::uint8_t> m(10, 3);
    // For ten pixels a ranked count must be 1 to 9, since rank 10 - nedges has to exist. 0 and -1
    // are missing here because they have meanings of their own.
    for (std::int32_t bad : {10, 11, -2}) {
        SCOPED_TRACE(bad);
        captured_report rep;
        EXPECT_EXIT(select_edge_threshold(m, 10, bad, 1, false, rep.streams()), testing::ExitedWithCode(255),
                    "^canny: error in edge count -?[0-9]+ is outside 1 to 9\n$");
    }
}

class load_gradient_pair_test : public testing::Test {
protected:
    void SetUp() override {
        // The old directory is saved before the change so TearDown can return to it. The children
        // of EXPECT_EXIT inherit the scratch folder as well.
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    // Leaves the folder before dir is destroyed, since members go only after TearDown.
    void TearDown() override { ASSERT_EQ(chdir(old_cwd), 0); }
    scratch_dir dir;
    char old_cwd[4096];
};

TEST_F(load_gradient_pair_test, reads_both_and_writes_normalised_copies) {
    // Maxgray is 100, yet 'e' (101) and 'f' (102) pass unchanged: normalising rewrites the header
    // to 255 and drops the comment, but does not rescale pixels. Bytes after the six of the raster
    // are ignored.
    write_file("a.pgm", "P5\n# comment\n3 2\n100\n" + std::string("abcdef") + "tail");
    write_file("m.pgm", "P5\n3 2\n255\nuvwxyz");
    captured_report rep;
    const gradient_pair g = load_gradient_pair("a.pgm", "m.pgm", rep.streams());
    EXPECT_EQ(g.picsize, 6);
    EXPECT_EQ(std::string(g.angle.begin(), g.angle.end()), "abcdef");
    EXPECT_EQ(std::string(g.magnitude.begin(), g.magnitude.end()), "uvwxyz");
    EXPECT_EQ(rep.out(), "ang: rows:2  cols:3\nmag: rows:2  cols:3\n");
    EXPECT_EQ(read_file("angle.pgm"), "P5\n3 2\n255\nabcdef");
    EXPECT_EQ(read_file("mag.pgm"), "P5\n3 2\n255\nuvwxyz");
}

// Opening angle.pgm for writing empties it, so the input must be read completely before the copy
// is created.
TEST_F(load_gradient_pair_test, the_copy_itself_may_be_the_angle_file) {
    write_file("angle.pgm", "P5\n2 1\n255\nxy");
    write_file("m.pgm", "P5\n2 1\n255\nuv");
    captured_report rep;
    const gradient_pair g = load_gradient_pair("angle.pgm", "m.pgm", rep.streams());
    EXPECT_EQ(std::string(g.angle.begin(), g.angle.end()), "xy");
    EXPECT_EQ(read_file("angle.pgm"), "P5\n2 1\n255\nxy");
}

TEST_F(load_gradient_pair_test, refuses_sizes_that_differ_in_rows_or_columns) {
    write_file("a.pgm", "P5\n3 2\n255\nabcdef");
    // The first size differs only in rows, the second only in columns. Both rasters are complete,
    // so no short-raster error can come first.
    for (const char* mag : {"P5\n3 1\n255\nabc", "P5\n2 2\n255\nabcd"}) {
        write_file("m.pgm", mag);
        captured_report rep;
        EXPECT_EXIT(load_gradient_pair("a.pgm", "m.pgm", rep.streams()), testing::ExitedWithCode(255),
                    "^canny: error in angle and mag file sizes don't match\n$");
    }
}

TEST_F(load_gradient_pair_test, refuses_short_rasters_and_missing_files) {
    write_file("a.pgm", "P5\n3 2\n255\nabcde");
    write_file("m.pgm", "P5\n3 2\n255\nabcdef");
    captured_report rep;
    EXPECT_EXIT(load_gradient_pair("a.pgm", "m.pgm", rep.streams()), testing::ExitedWithCode(255),
                "^canny: error in short raster in a.pgm: 5 of 6 bytes\n$");
    // m.pgm stands in as the angle file because it is complete; with a.pgm the short raster would
    // end the run before the missing file is reached.
    EXPECT_EXIT(load_gradient_pair("m.pgm", "none.pgm", rep.streams()), testing::ExitedWithCode(255),
                "^canny: error in can't open none.pgm: No such file or directory\n$");
}

}  // namespace
