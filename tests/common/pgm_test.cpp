/*
 * Tests the reading and writing of raw PGM files, from header parsing and size checks to opening
 * files and guarding the standard streams. read_header returns a message or null, while
 * fread_header and the or_die functions end the process with status 255, so their tests run in
 * child processes. Several failures are provoked with real system objects, such as a directory or
 * /dev/full, to test the reason that is added to the message.
 */
#include "common/pgm.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Opens an in-memory copy of bytes as a stream.
struct memory_stream {
    // The stream reads straight from text, so the copy has to live as long as f. The destructor
    // closes f before the members are destroyed.
    explicit memory_stream(const std::string& bytes) : text(bytes) {
        f = fmemopen(text.data(), text.size(), "rb");
    }
    ~memory_stream() { std::fclose(f); }
    std::string text;
    std::FILE* f;
};

// cols, rows and next_byte matter only when message is null; refused cases fill them with zeros.
// next_byte shows that the header reader stopped exactly where the raster begins.
struct header_case {
    const char* name;
    std::string bytes;
    const char* message;  // nullptr: accepted
    int cols, rows;
    int next_byte;  // the first raster byte, -1 for end of file
};

TEST(read_header, accepts_and_refuses_as_the_format_says) {
    // Longer than the reader takes as one line, so the remainder is read as the magic line and
    // refused.
    const std::string long_comment = "#" + std::string(300, 'c') + "\n";
    // Comments are skipped only when '#' is the first character of a line, and only before one of
    // the three header lines; after maxgray a '#' is already pixel data. In "header on one line"
    // the first line is used up by P5, so the raster bytes are tried as the size. The width
    // 4294967296 is 2^32, which would become 0 if cut to 32 bits.
    const header_case cases[] = {
        {"plain", "P5\n640 480\n255\nX", nullptr, 640, 480, 'X'},
        {"comments before each line", "#a\nP5\n#b\n#c\n3 2\n# d\n255\nR", nullptr, 3, 2, 'R'},
        {"comment after maxgray is raster", "P5\n3 2\n255\n#x\n", nullptr, 3, 2, '#'},
        {"trailing text on lines", "P5 junk\n640 480 7\n100 x\nZ", nullptr, 640, 480, 'Z'},
        {"maxgray 0 and negative pass", "P5\n1 1\n-4\nQ", nullptr, 1, 1, 'Q'},
        {"hash after blank is no comment", "P5\n #1 1\n255\n", "fread_header: couldn't read X Y", 0,
         0, 0},
        {"long comment rest is a line", long_comment + "P5\n1 1\n255\n",
         "fread_header: Not a raw PGM file", 0, 0, 0},
        {"empty file", "", "fread_header: first line", 0, 0, 0},
        {"empty magic line", "\nP5\n1 1\n255\n", "fread_header: first line", 0, 0, 0},
        {"P2", "P2\n1 1\n255\n", "fread_header: Not a raw PGM file", 0, 0, 0},
        {"P6", "P6\n1 1\n255\n", "fread_header: Not a raw PGM file", 0, 0, 0},
        {"p5", "p5\n1 1\n255\n", "fread_header: Not a raw PGM file", 0, 0, 0},
        {"P5x", "P5x\n1 1\n255\n", "fread_header: Not a raw PGM file", 0, 0, 0},
        {"one number", "P5\n640\n255\n", "fread_header: couldn't read X Y", 0, 0, 0},
        {"empty size line", "P5\n\n1 1\n255\n", "fread_header: couldn't read X Y", 0, 0, 0},
        {"header on one line", "P5 2 2 255\n\x01\x02\x03\x04", "fread_header: couldn't read X Y", 0,
         0, 0},
        {"width beyond 32 bits", "P5\n4294967296 1\n255\n", "fread_header: couldn't read X Y", 0, 0,
         0},
        {"end in size", "P5\n", "fread_header: couldn't read X Y", 0, 0, 0},
        {"end in maxgray", "P5\n1 1\n", "fread_header: couldn't read maxgray", 0, 0, 0},
        {"empty maxgray line", "P5\n1 1\n\n255\n", "fread_header: couldn't read maxgray", 0, 0, 0},
        {"maxgray 256", "P5\n1 1\n256\n", "fread_header: maxgray > 255", 0, 0, 0},
        {"huge maxgray", "P5\n1 1\n99999999999999\n", "fread_header: maxgray > 255", 0, 0, 0},
        {"maxgray 255 at end of file", "P5\n1 1\n255", nullptr, 1, 1, -1},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.name);
        memory_stream s(c.bytes);
        header h;
        const char* message = read_header(s.f, h);
        if (c.message == nullptr) {
            // Stops the test on an unexpected message, since h need not hold a usable size then.
            ASSERT_EQ(message, nullptr) << message;
            EXPECT_EQ(h.cols, c.cols);
            EXPECT_EQ(h.rows, c.rows);
            EXPECT_EQ(std::fgetc(s.f), c.next_byte);
        } else {
            ASSERT_NE(message, nullptr);
            EXPECT_STREQ(message, c.message);
        }
    }
}

// read_header checks only the form of the numbers. The sign is left to raster_size, which can name
// the file in its message.
TEST(read_header, keeps_negative_sizes_for_the_caller_to_refuse) {
    memory_stream s("P5\n-3 2\n255\n");
    header h;
    ASSERT_EQ(read_header(s.f, h), nullptr);
    EXPECT_EQ(h.cols, -3);
    EXPECT_EQ(h.rows, 2);
}

TEST(fread_header, ends_through_error_with_the_message) {
    memory_stream s("P6\n1 1\n255\n");
    header h;
    EXPECT_EXIT(fread_header(s.f, &h), testing::ExitedWithCode(255),
                "^canny: error in fread_header: Not a raw PGM file\n$");
}

TEST(fread_header, adds_the_reason_of_a_read_error) {
    // On Linux a directory opens for reading and fails at the first read. That is how this case
    // differs from an empty file, whose message has no reason after "first line".
    std::FILE* folder = std::fopen("/", "rb");
    ASSERT_NE(folder, nullptr);
    header h;
    EXPECT_EXIT(fread_header(folder, &h), testing::ExitedWithCode(255),
                "^canny: error in fread_header: first line: Is a directory\n$");
    std::fclose(folder);
}

TEST(fwrite_header, writes_three_lines_without_comments) {
    std::FILE* f = std::tmpfile();
    // The struct holds rows first, but the file gives columns first: {480, 640} is written as "640
    // 480".
    const header h{480, 640};
    EXPECT_EQ(fwrite_header(f, &h), 1);
    // A stream open for both directions needs a repositioning call between writing and reading.
    std::rewind(f);
    char buf[64] = {};
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n), "P5\n640 480\n255\n");
}

TEST(raster_size, refuses_negative_and_overflowing_sizes) {
    EXPECT_EQ(raster_size({256, 256}, "a"), 65536);
    EXPECT_EQ(raster_size({0, 5}, "a"), 0);
    // Messages give columns x rows, so {2, -3} is reported as -3 x 2. An empty image is allowed,
    // and 65536 x 65536 is 2^32, which would pass as 0 in 32-bit arithmetic.
    EXPECT_EXIT(raster_size({2, -3}, "a.pgm"), testing::ExitedWithCode(255),
                "^canny: error in a.pgm: negative image size -3 x 2\n$");
    EXPECT_EXIT(raster_size({65536, 65536}, "b.pgm"), testing::ExitedWithCode(255),
                "^canny: error in b.pgm: image size 65536 x 65536 exceeds 2147483647 pixels\n$");
}

TEST(pixel_count, holds_every_image_up_to_the_32_bit_pixel_count) {
    const struct {
        std::int32_t rows, cols;
        std::optional<std::int32_t> want;
    } cases[] = {
        {0, 0, 0},
        {7, 0, 0},
        {0, 2147483647, 0},
        {1, 2147483647, 2147483647},
        {2147483647, 1, 2147483647},
        {46340, 46341, 2147441940},  // 46340 * 46341, the largest near-square
        {46341, 46341, std::nullopt},
        {2, 1073741824, std::nullopt},  // 2^31
        {2147483647, 2147483647, std::nullopt},
        {-1, 0, std::nullopt},
        {5, -2147483647 - 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cols << " x " << c.rows);
        EXPECT_EQ(pixel_count({c.rows, c.cols}), c.want);
    }
}

TEST(open_or_die, names_the_file_and_the_reason) {
    // The mode picks the wording: "can't open" for reading, "can't create" for writing.
    EXPECT_EXIT(open_or_die("/nonexistent/x.pgm", "rb"), testing::ExitedWithCode(255),
                "^canny: error in can't open /nonexistent/x.pgm: No such file or directory\n$");
    EXPECT_EXIT(open_or_die("/nonexistent/y.pgm", "wb"), testing::ExitedWithCode(255),
                "^canny: error in can't create /nonexistent/y.pgm: No such file or directory\n$");
    // The C library opens a directory for reading; only its first read fails.
    EXPECT_EXIT(open_or_die("/", "rb"), testing::ExitedWithCode(255),
                "^canny: error in can't open /: Is a directory\n$");
}

// 0 when descriptor fd is open on /dev/null, else 1.
int on_dev_null(int fd) {
    struct stat here {
    }, null{};
    return fstat(fd, &here) == 0 && stat("/dev/null", &null) == 0 && here.st_rdev == null.st_rdev &&
                   S_ISCHR(here.st_mode)
               ? 0
               : 1;
}

// The descriptors are closed in children so the test runner keeps its own. In the first case
// status 9 means the guard returned false, apart from 1 or 2 for descriptors not on /dev/null. In
// the second, a write to a closed descriptor would fail with EBADF too, so on_dev_null(1) is
// needed to prove that the place is really taken.
TEST(guard_standard_streams, fills_closed_input_and_error_and_reports_closed_output) {
    // Exit status 0 when the guard returns true and the closed descriptors
    // have been filled with /dev/null; each case runs in a child.
    EXPECT_EXIT(
        {
            ::close(0);
            ::close(2);
            std::_Exit(guard_standard_streams() ? on_dev_null(0) + on_dev_null(2) : 9);
        },
        testing::ExitedWithCode(0), "");
    // A closed standard output: false, and its descriptor holds a stream that
    // refuses writes, so that no file opened later takes it.
    EXPECT_EXIT(
        {
            ::close(1);
            const bool open = guard_standard_streams();
            const bool refused = ::write(1, "x", 1) < 0 && errno == EBADF;
            std::_Exit(!open && refused && on_dev_null(1) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(read_raster_or_die, refuses_a_short_raster) {
    memory_stream s("abc");
    // The length wanted comes from the buffer, here four bytes against the three in the stream.
    std::uint8_t buf[4];
    EXPECT_EXIT(read_raster_or_die(s.f, buf, "m.pgm"), testing::ExitedWithCode(255),
                "^canny: error in short raster in m.pgm: 3 of 4 bytes\n$");
}

// /dev/full opens normally and refuses the data. Header and raster make only 15 bytes, which fit
// in the stream's buffer, so the error may not appear until the flush or close; checking the
// writes alone could miss it.
TEST(write_pgm_or_die, reports_a_full_disk) {
    const std::uint8_t raster[4] = {1, 2, 3, 4};
    EXPECT_EXIT(write_pgm_or_die("/dev/full", {2, 2}, raster), testing::ExitedWithCode(255),
                "^canny: error in can't write /dev/full: No space left on device\n$");
}

}  // namespace
