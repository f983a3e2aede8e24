/*
 * Checks the choice of an edge threshold from a magnitude raster, and the loading of an angle and
 * magnitude pair from PGM files. Refusals end the process, so those calls run as death tests that
 * match the exit status and the message. Loading also writes angle.pgm and mag.pgm into the
 * current folder, which is why its tests run inside a scratch folder.
 */
#include "hough_front/gradient_input.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <utility>

#include "tests/support/capture.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(select_edge_threshold, prints_the_ranking_and_the_threshold_used) {
    // Holds 10 down to 1, each value once, so the number of pixels above a threshold is easy to
    // count.
    std::vector<std::uint8_t> one_to_ten(10);
    for (int i = 0; i < 10; ++i)
        one_to_ten[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 - i);
    captured_report ranked;
    // Three edges are asked for, and exactly three values, 10, 9 and 8, lie above 7. The fixed
    // threshold of 30 is not used when a count is given.
    EXPECT_EQ(select_edge_threshold(one_to_ten, 10, 3, 30, false, ranked.streams()).threshold, 7);
    EXPECT_EQ(ranked.err(),
              "Max coherency: 10\nMin coherency: 1\nEdge threshold used: 7 number of edges: 3\n");
    EXPECT_EQ(ranked.out(), "");

    captured_report fixed;
    // A count of 0 uses the given threshold as it is. No value exceeds 40, so there are 0 edges,
    // and the coherency lines are not printed.
    EXPECT_EQ(select_edge_threshold(one_to_ten, 10, 0, 40, false, fixed.streams()).threshold, 40);
    EXPECT_EQ(fixed.err(), "Edge threshold used: 40 number of edges: 0\n");
}

TEST(select_edge_threshold, prints_the_nedges_line_when_asked) {
    captured_report rep;
    std::vector<std::uint8_t> m(65536, 3);
    // With a count of -1 the number of edges is a hundredth of the picture, 655.36, with the
    // fraction dropped.
    select_edge_threshold(m, 65536, -1, 1, true, rep.streams());
    EXPECT_EQ(rep.out(), "nedges = 655    picsize=  65536\n");
}

TEST(select_edge_threshold, refuses_edge_counts_outside_the_raster) {
    std::vector<std::uint8_t> m(10, 3);
    // For 10 pixels the highest count allowed is 9, so 10 is just outside. -2 is refused although
    // -1 and 0 have uses of their own.
    for (std::int32_t bad : {10, 11, -2}) {
        SCOPED_TRACE(bad);
        captured_report rep;
        // The call runs in a child process, so its exit does not end the test program.
        EXPECT_EXIT(select_edge_threshold(m, 10, bad, 1, false, rep.streams()),
                    testing::ExitedWithCode(255),
                    "^canny: error in edge count -?[0-9]+ is outside 1 to 9\n$");
    }
}

// Runs each test with a fresh scratch folder as the current folder, so relative names such as
// a.pgm and the written copies stay inside it.
class load_gradient_pair_test : public testing::Test {
protected:
    void SetUp() override {
        // The old folder is saved before the change, since TearDown needs it to get back.
        ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    // Runs before the members are destroyed, so the process has already left the scratch folder
    // when dir goes.
    void TearDown() override { ASSERT_EQ(chdir(old_cwd), 0); }
    scratch_dir dir;
    char old_cwd[4096];
};

TEST_F(load_gradient_pair_test, reads_both_and_writes_normalised_copies) {
    // The comment, the maximum of 100 and the bytes after the raster must all be absent from the
    // copy. The pixels pass unscaled, even e and f, whose codes 101 and 102 exceed that maximum.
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

TEST_F(load_gradient_pair_test, either_copy_may_be_either_input) {
    // A copy written before the other input is read would replace it.
    const struct {
        const char* angle;
        const char* mag;
    } cases[] = {{"angle.pgm", "m.pgm"},
                 {"a.pgm", "mag.pgm"},
                 {"a.pgm", "angle.pgm"},
                 {"mag.pgm", "m.pgm"},
                 {"mag.pgm", "angle.pgm"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.angle) + " and " + c.mag);
        // Both inputs are written afresh in each round, because the copies of the round before are
        // still in the folder under names that this round may read.
        write_file(c.angle, "P5\n2 1\n255\nxy");
        write_file(c.mag, "P5\n2 1\n255\nuv");
        captured_report rep;
        const gradient_pair g = load_gradient_pair(c.angle, c.mag, rep.streams());
        EXPECT_EQ(std::string(g.angle.begin(), g.angle.end()), "xy");
        EXPECT_EQ(std::string(g.magnitude.begin(), g.magnitude.end()), "uv");
        // In the last case the inputs are mag.pgm and angle.pgm in that order, so the two files
        // must end up exchanged.
        EXPECT_EQ(read_file("angle.pgm"), "P5\n2 1\n255\nxy");
        EXPECT_EQ(read_file("mag.pgm"), "P5\n2 1\n255\nuv");
    }
}

TEST_F(load_gradient_pair_test, refuses_sizes_that_differ_in_rows_or_columns) {
    write_file("a.pgm", "P5\n3 2\n255\nabcdef");
    // The first file differs only in its rows and the second only in its columns, so each
    // comparison is tested by itself.
    for (const char* mag : {"P5\n3 1\n255\nabc", "P5\n2 2\n255\nabcd"}) {
        write_file("m.pgm", mag);
        captured_report rep;
        EXPECT_EXIT(load_gradient_pair("a.pgm", "m.pgm", rep.streams()),
                    testing::ExitedWithCode(255),
                    "^canny: error in angle and mag file sizes don't match\n$");
    }
}

TEST_F(load_gradient_pair_test, refuses_short_rasters_and_missing_files) {
    // One byte short: 3 x 2 needs 6 and the file holds 5.
    write_file("a.pgm", "P5\n3 2\n255\nabcde");
    write_file("m.pgm", "P5\n3 2\n255\nabcdef");
    captured_report rep;
    EXPECT_EXIT(load_gradient_pair("a.pgm", "m.pgm", rep.streams()), testing::ExitedWithCode(255),
                "^canny: error in short raster in a.pgm: 5 of 6 bytes\n$");
    // The complete m.pgm goes first here, so that loading gets as far as the missing second file.
    EXPECT_EXIT(load_gradient_pair("m.pgm", "none.pgm", rep.streams()),
                testing::ExitedWithCode(255),
                "^canny: error in can't open none.pgm: No such file or directory\n$");
}

}  // namespace
