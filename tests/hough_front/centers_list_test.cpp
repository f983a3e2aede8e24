/*
 * Checks the reading of a centres list, a count followed by that many x y pairs, and the printing
 * of one. Text goes through a temporary file because both functions work on C streams. A parse
 * returns a status and a reason and fills the collection passed to it, so a test looks at the
 * status before it relies on the centres.
 */
#include "hough_front/centers_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Parses text as a centres list read from a stream.
centers_parse parse_text(const std::string& text, center_collection& out) {
    // The temporary file is removed when it is closed, so nothing is left behind.
    std::FILE* f = std::tmpfile();
    // Writing by size rather than as a C string lets a zero byte inside the text reach the parser.
    std::fwrite(text.data(), 1, text.size(), f);
    // C requires a reposition between writing and reading the same stream, and the parser must
    // start at the first byte.
    std::rewind(f);
    const centers_parse p = parse_centers(f, out);
    std::fclose(f);
    return p;
}

// Returns everything written to f so far. The stream stays open, and closing it is left to the
// caller.
std::string read_back(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[256];
    std::size_t n;
    // fread does not terminate the buffer, so exactly n bytes are appended. A read of 0 bytes ends
    // the loop.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    return text;
}

}  // namespace

TEST(parse_centers, reads_the_list_that_the_center_finder_writes) {
    // One centre per line as written, all on one line, or with other spacing:
    // any white space separates the numbers.
    for (const char* text : {"2\n0.500000  0.500000\n0.250000  0.750000\n", "2 0.5 0.5 0.25 0.75",
                             "\t2\r\n.5\n\n5e-1 0.25\t0.75\n"}) {
        SCOPED_TRACE(text);
        center_collection c;
        const centers_parse p = parse_text(text, c);
        ASSERT_EQ(p.status, centers_status::ok) << p.reason;
        EXPECT_EQ(c.num_centers, 2);
        // A fatal check, because the lines below index the vector and would run past its end if it
        // were shorter.
        ASSERT_EQ(c.centers.size(), 2u);
        // Exact comparison works here because 0.5, 0.25 and 0.75 have exact binary values.
        EXPECT_EQ(c.centers[0].x, 0.5f);
        EXPECT_EQ(c.centers[0].y, 0.5f);
        EXPECT_EQ(c.centers[1].x, 0.25f);
        EXPECT_EQ(c.centers[1].y, 0.75f);
    }
}

TEST(parse_centers, count_zero_is_an_empty_list_and_words_after_the_last_center_are_not_read) {
    // One collection serves all three parses. It still holds a single centre after the last, so a
    // parse replaces earlier centres rather than adding to them.
    center_collection c;
    EXPECT_EQ(parse_text("0\n", c).status, centers_status::ok);
    EXPECT_EQ(c.num_centers, 0);
    EXPECT_TRUE(c.centers.empty());

    EXPECT_EQ(parse_text("1\n0.1 0.2\nnot read\n", c).status, centers_status::ok);
    ASSERT_EQ(c.centers.size(), 1u);
    EXPECT_EQ(c.centers[0].y, 0.2f);

    // The last number may end the file without a line end.
    EXPECT_EQ(parse_text("1\n0.1 0.2", c).status, centers_status::ok);
    ASSERT_EQ(c.centers.size(), 1u);
    EXPECT_EQ(c.centers[0].y, 0.2f);
}

TEST(parse_centers, refuses_lists_that_would_give_centers_nobody_wrote) {
    struct bad_case {
        const char* text;
        centers_status status;
    };
    // As a number this is about 1.1e199, far above the float range.
    const std::string long_word(200, '1');
    // The two large counts fail for different reasons. 99999999999 does not fit a 32-bit int, so
    // the count itself is refused, while 2147483647 is the largest such int and is accepted as a
    // count, and the list then fails for want of centres.
    const bad_case cases[] = {
        {"", centers_status::no_count},
        {"  \n\t\n", centers_status::no_count},
        {"abc\n", centers_status::bad_count},
        {"2.0\n0.5 0.5\n0.5 0.5\n", centers_status::bad_count},
        {"2x\n", centers_status::bad_count},
        {"99999999999\n", centers_status::bad_count},
        {"-1\n", centers_status::negative_count},
        {"3\n0.5 0.5\n0.25 0.75\n", centers_status::too_few_centers},
        {"1\n0.5\n", centers_status::too_few_centers},
        {"2147483647\n0.5 0.5\n", centers_status::too_few_centers},
        {"1\n0.5 abc\n", centers_status::bad_number},
        {"1\n0.5x 0.5\n", centers_status::bad_number},
        {"1\nnan 0.5\n", centers_status::bad_number},
        {"1\n0.5 1e99\n", centers_status::bad_number},
    };
    for (const bad_case& b : cases) {
        SCOPED_TRACE(b.text);
        center_collection c;
        const centers_parse p = parse_text(b.text, c);
        EXPECT_EQ(p.status, b.status);
        EXPECT_FALSE(p.reason.empty());
    }
    center_collection c;
    EXPECT_EQ(parse_text("1\n" + long_word + " 0.5\n", c).status, centers_status::bad_number);
    // The length of 11 keeps the zero byte and what follows it. Without it the string would stop
    // after 0.5 and test a missing y instead of a bad number.
    EXPECT_EQ(parse_text(std::string("1\n0.5\0 0.5\n", 11), c).status, centers_status::bad_number);
}

TEST(parse_centers, reasons_name_the_number_at_fault) {
    center_collection c;
    // Centres are counted from 1 in the reasons: the second pair has its x, 0.25, but no y.
    EXPECT_EQ(parse_text("3\n0.5 0.5\n0.25\n", c).reason,
              "count 3 but the file ends at the y of center 2");
    EXPECT_EQ(parse_text("1\n0.5 abc\n", c).reason, "the y of center 1, \"abc\", is not a number");
    EXPECT_EQ(parse_text("-4\n", c).reason, "negative count -4");
    EXPECT_EQ(parse_text("", c).reason, "no count of centers");
}

TEST(parse_centers, reports_a_stream_that_cannot_be_read) {
    // A folder opens for reading on Linux, but reading it fails.
    std::FILE* f = std::fopen(".", "rb");
    // parse_centers needs an open stream, so the test stops here if the folder could not be
    // opened.
    ASSERT_NE(f, nullptr);
    center_collection c;
    const centers_parse p = parse_centers(f, c);
    std::fclose(f);
    EXPECT_EQ(p.status, centers_status::read_error);
    // The part after the colon is the system's own text for the error.
    EXPECT_EQ(p.reason, "read error: Is a directory");
}

TEST(print_centers, echoes_the_count_and_each_center_with_six_decimals) {
    center_collection c;
    c.centers = {{0.5f, 0.5f}, {0.25f, 0.75f}};
    // The count is a field of its own beside the vector, so it is set by hand to match.
    c.num_centers = 2;
    std::FILE* f = std::tmpfile();
    print_centers(c, f);
    EXPECT_EQ(read_back(f), "num_centers:2\nx:0.500000  y:0.500000\nx:0.250000  y:0.750000\n");
    std::fclose(f);
}
