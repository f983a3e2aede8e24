// Runs the built canny as a filter and checks standard output, standard
// error, the exit status and the files it writes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "edges/canny_core.h"
#include "edges/hysteresis.h"
#include "tests/support/capture.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

using bytes = std::vector<std::uint8_t>;

const std::string canny = PROGRAM_PATH;

// The kernel trace for sigma 1. a, b and c equal exp(-x * x / 2) at x = i, i - 0.5 and i + 0.5; G
// is their mean over 2 pi, for i = 0 (1 + 0.882497 + 0.882497) / 3 / 6.283185 = 0.146687, and dG
// is c - b. A change to the kernel arithmetic or its print format shows up here.
const std::string kernel_sigma_1 =
    "a,b,c: 1.000000,0.882497,0.882497\nG[0]: 0.146687\ndG[0]: 0.000000\nD2G[0]: 0.600000\n"
    "a,b,c: 0.606531,0.882497,0.324652\nG[1]: 0.096219\ndG[1]: -0.557844\nD2G[1]: -0.389994\n"
    "a,b,c: 0.135335,0.324652,0.043937\nG[2]: 0.026734\ndG[2]: -0.280716\nD2G[2]: -0.134799\n"
    "a,b,c: 0.011109,0.043937,0.002187\nG[3]: 0.003036\ndG[3]: -0.041749\nD2G[3]: -0.011109\n";
// Built from kernel_sigma_1, which must stay above it: globals of one source file are initialised
// in order of definition.
const std::string core_lines = kernel_sigma_1 +
                               "canny_core: smooth pic\ncanny_core: find grad\n"
                               "canny_core: non-maximum suppression\n";

// Copies by iterator range, so zero bytes survive and image data can be compared with captured
// output.
std::string as_string(const bytes& b) { return std::string(b.begin(), b.end()); }

// 20 x 16, columns 0-9 at 0 and 10-19 at 255: the kept column 9 reaches
// strength 255, so even the default thresholds find an edge.
bytes step_raster() {
    // The vector starts as zeros, so the loop fills in just the bright half.
    bytes img(20 * 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 10; c < 20; ++c)
            img[static_cast<std::size_t>(r * 20 + c)] = 255;
    return img;
}

// The header gives the width first, whereas pgm_bytes takes the rows first. It is 13 bytes long,
// so a whole 20 x 16 image file has 13 + 320 = 333.
const std::string step_header = "P5\n20 16\n255\n";
std::string step_pgm() { return pgm_bytes(16, 20, step_raster()); }

// The length test comes first because a tail longer than the text would make the unsigned
// subtraction wrap, and compare would throw.
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The 5 x 3 fork: a start of 255 between two weak pixels of 100.
const bytes fork_strength = {0, 0, 0, 0, 0, 0, 100, 255, 100, 0, 0, 0, 0, 0, 0};
// With thresholds 200 and 50 both weak pixels qualify and both touch the start, yet just the left
// one is kept: tracking follows one branch here. Kept pixels carry their strength, 100 and 255,
// not a uniform mark.
const bytes fork_edges = {0, 0, 0, 0, 0, 0, 100, 255, 0, 0, 0, 0, 0, 0, 0};

// Supplies the two inputs of -p under fixed names. orientation must hold 15 bytes to match the 5 x
// 3 header.
void write_pair(const scratch_dir& dir, const bytes& orientation) {
    write_file(dir.file("s_in.pgm"), pgm_bytes(3, 5, fork_strength));
    write_file(dir.file("o_in.pgm"), pgm_bytes(3, 5, orientation));
}

// Runs the program and the library passes on the same raster and compares all three images byte
// for byte, then pins a few pixels, so that a change shared by both sides is noticed as well.
TEST(canny_program, filter_run_writes_edges_strength_and_orientation) {
    scratch_dir dir;
    // No threshold or deviation is given, so the run shows the defaults: high 255, low 1 and sigma
    // 1.
    const program_result res =
        run_program(canny, {"-s", "s.pgm", "-o", "o.pgm"}, dir.path(), step_pgm());
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.err, core_lines +
                           "write strength file\nwrite orientation file\n"
                           "canny: about to track edges\n"
                           "thresholding_tracker: tracking edges, high=255, low=1\n");

    // The program is the library's passes in order; their numbers are
    // checked in the library tests.
    const bytes img = step_raster();
    // The passes write into buffers of the caller, so each is given its full size beforehand.
    bytes derivative_mag(img.size()), magnitude(img.size()), orientation(img.size()),
        edges(img.size());
    captured_report ignored;
    // The width precedes the height here and in thresholding_tracker, the reverse of pgm_bytes.
    // This pass must run first, as it fills the magnitude and orientation that the tracker reads.
    ASSERT_TRUE(
        canny_core(1.0, 20, 16, img, derivative_mag, magnitude, orientation, ignored.err_stream()));
    thresholding_tracker(255, 1, 20, 16, edges, magnitude, orientation, ignored.err_stream());
    EXPECT_EQ(res.out, step_header + as_string(edges));
    EXPECT_EQ(read_file(dir.file("s.pgm")), step_header + as_string(magnitude));
    EXPECT_EQ(read_file(dir.file("o.pgm")), step_header + as_string(orientation));
    // Rows 6 to 9 of the step keep column 9 only, strength 255, angle 128.
    for (int r = 6; r <= 9; ++r) {
        // Row 6, column 9 is index 6 * 20 + 9 = 129. Byte 128 stands for angle 0 in the theta * 40
        // + 128 encoding: the gradient points right, towards the bright half. The next column, the
        // first bright one, must be suppressed to leave a line one pixel wide.
        const std::size_t p = static_cast<std::size_t>(r * 20 + 9);
        EXPECT_EQ(edges[p], 255);
        EXPECT_EQ(orientation[p], 128);
        EXPECT_EQ(edges[p + 1], 0);
    }
}

// The step of step_raster for any size: columns from cols / 2 onwards are 255, so 30 columns turn
// bright at column 15.
bytes step_like(int cols, int rows) {
    bytes img(static_cast<std::size_t>(cols * rows));
    for (int r = 0; r < rows; ++r)
        for (int c = cols / 2; c < cols; ++c)
            img[static_cast<std::size_t>(r * cols + c)] = 255;
    return img;
}

// Eight rows are too few for the sigma 1 window. The run must still succeed and write the header
// and all 240 pixels, as a reader of the output relies on the size in the header.
TEST(canny_program, image_too_small_for_the_window_gives_a_full_size_zero_image) {
    scratch_dir dir;
    // A high threshold of 1 is the lowest that the default low of 1 allows, so any strength that
    // was found would appear as an edge.
    const program_result res =
        run_program(canny, {"-h", "1"}, dir.path(), pgm_bytes(8, 30, step_like(30, 8)));
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(res.out, "P5\n30 8\n255\n" + std::string(8 * 30, '\0'));
}

TEST(canny_program, a_deviation_without_a_kernel_finds_no_gradient) {
    // 0 and not-a-number pass the range test but make the Gaussian 0/0: the
    // run completes with all-zero strength, orientation and edge images.
    for (const char* sigma : {"0", "nan"}) {
        SCOPED_TRACE(sigma);
        // A fresh directory for each deviation, so files left by the first run cannot satisfy the
        // checks of the second.
        scratch_dir dir;
        const program_result res = run_program(
            canny, {"-d", sigma, "-h", "1", "-s", "s.pgm", "-o", "o.pgm"}, dir.path(), step_pgm());
        ASSERT_EQ(res.status, 0) << res.err;
        // The three images share this one expected value: 320 zero bytes after the header, 20 x
        // 16.
        const std::string zeros = "P5\n20 16\n255\n" + std::string(320, '\0');
        EXPECT_EQ(res.out, zeros);
        EXPECT_EQ(read_file(dir.file("s.pgm")), zeros);
        EXPECT_EQ(read_file(dir.file("o.pgm")), zeros);
    }
}

TEST(canny_program, predigested_mode_tracks_the_strength_file_without_reading_stdin) {
    scratch_dir dir;
    // No canny_core line appears, because smoothing and gradient finding are skipped and the
    // stored strengths go straight to the tracker.
    const std::string expected_err =
        "canny: reading predigested i/p data\ncanny: about to track edges\n"
        "thresholding_tracker: tracking edges, high=200, low=50\n";
    // The orientation content changes nothing; standard input holds no
    // image and must not be read.
    for (const bytes& orientation : {bytes(15, 0), bytes(15, 190)}) {
        // Overwrites the pair in the same directory, so the two runs differ in the orientation
        // bytes alone.
        write_pair(dir, orientation);
        // Had the program read this text from standard input, it would have failed on the header
        // with status 255, as malformed_input_is_refused shows for other bad headers.
        const program_result res =
            run_program(canny, {"-h", "200", "-l", "50", "-p", "s_in.pgm", "o_in.pgm"}, dir.path(),
                        "not an image");
        ASSERT_EQ(res.status, 0) << res.err;
        EXPECT_EQ(res.err, expected_err);
        EXPECT_EQ(res.out, "P5\n5 3\n255\n" + as_string(fork_edges));
    }
}

TEST(canny_program, predigested_files_must_be_complete_and_of_one_size) {
    // The expected text also fixes the order of checks. A size mismatch is reported without the
    // "reading predigested" line, so it is found from the headers before a raster is read. The
    // header of a 5 x 3 file is 11 bytes, so 11 + 14 keeps all but the last pixel. A bad header
    // ends with status 255, the other faults with 2.
    const struct {
        const char* name;
        std::string strength, orientation;
        int status;
        std::string err;
    } cases[] = {
        {"sizes differ", pgm_bytes(3, 5, fork_strength), pgm_bytes(3, 4, bytes(12)), 2,
         "canny: files must be the same size\n"},
        {"strength one byte short", pgm_bytes(3, 5, fork_strength).substr(0, 11 + 14),
         pgm_bytes(3, 5, bytes(15)), 2,
         "canny: reading predigested i/p data\ncanny: incomplete strength file\n"},
        {"orientation short", pgm_bytes(3, 5, fork_strength), "P5\n5 3\n255\n", 2,
         "canny: reading predigested i/p data\ncanny: incomplete orientation file\n"},
        {"strength header bad", "P6\n5 3\n255\n", pgm_bytes(3, 5, bytes(15)), 255,
         "canny: error in fread_header: Not a raw PGM file\n"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        scratch_dir dir;
        write_file(dir.file("s_in.pgm"), t.strength);
        write_file(dir.file("o_in.pgm"), t.orientation);
        const program_result res = run_program(canny, {"-p", "s_in.pgm", "o_in.pgm"}, dir.path());
        EXPECT_EQ(res.status, t.status);
        // Compared in full, so a further message after the first fault would fail the test.
        EXPECT_EQ(res.err, t.err);
    }
}

struct option_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    // The whole of standard error for a failure; for a run, its last line.
    std::string err;
    // These two default to null, which skips the check, so most rows of the table can leave them
    // out.
    const char* empty_file = nullptr;   // must exist and be empty afterwards
    const char* absent_file = nullptr;  // must not exist afterwards
};

const std::string upper = "canny: upper threshold out of range\n";
const std::string lower = "canny: lower threshold out of range\n";
const std::string deviation = "canny: standard deviation out of range\n";
// The last line of a successful run, which reveals the thresholds that the options finally led to.
std::string tracks(int high, int low) {
    return "thresholding_tracker: tracking edges, high=" + std::to_string(high) +
           ", low=" + std::to_string(low) + "\n";
}

// A value is checked against those in force when it is read, so order decides the message. After
// -h 100, -l 150 is a bad lower threshold; in the other order 150 is accepted against the default
// 255, and then -h 100 is a bad upper one.
TEST(canny_program, options_are_checked_as_they_are_read) {
    // Files follow the same rule of acting as options are read. -s out.pgm creates its file before
    // a later -p is refused, so an empty file remains; after -p, the -s is refused before its file
    // is opened, so none appears. In the last row -h is taken as the file name of -s, and scanning
    // goes on at -l.
    const option_case cases[] = {
        {"high below low", {"-h", "100", "-l", "150"}, 2, lower},
        {"low above high", {"-l", "150", "-h", "100"}, 2, upper},
        {"low alone", {"-l", "150"}, 0, tracks(255, 150)},
        {"high 0", {"-h", "0"}, 2, upper},
        {"low 0", {"-l", "0"}, 2, lower},
        {"both 255", {"-h", "255", "-l", "255"}, 0, tracks(255, 255)},
        {"high 256", {"-h", "256"}, 2, upper},
        {"low 256", {"-h", "255", "-l", "256"}, 2, lower},
        {"high negative", {"-h", "-3"}, 2, upper},
        {"high beyond 32 bits", {"-h", "99999999999"}, 2, upper},
        {"no number keeps the value", {"-h", "abc", "-l", "x"}, 0, tracks(255, 1)},
        {"later value replaces", {"-h", "100", "-h", "200", "-l", "7"}, 0, tracks(200, 7)},
        {"only the second character counts", {"-hx", "100", "-lower", "20"}, 0, tracks(100, 20)},
        {"other words are ignored", {"image.pgm", "-h", "200", "more"}, 0, tracks(200, 1)},
        {"deviation negative", {"-d", "-0.5"}, 2, deviation},
        {"deviation 0", {"-d", "0"}, 0, tracks(255, 1)},
        {"deviation not a number", {"-d", "nan"}, 0, tracks(255, 1)},
        {"deviation text reads as 0", {"-d", "abc"}, 0, tracks(255, 1)},
        {"deviation too small for floats", {"-d", "1e-300"}, 0, tracks(255, 1)},
        {"deviation 2", {"-d", "2"}, 0, tracks(255, 1)},
        {"unknown option", {"-x"}, 1, "canny: unknown option -x\n"},
        {"unknown after good ones", {"-h", "100", "-q", "5"}, 1, "canny: unknown option -q\n"},
        {"deviation without value", {"-d"}, 2, "canny: option -d needs a value\n"},
        {"low without value", {"-h", "100", "-l"}, 2, "canny: option -l needs a value\n"},
        {"strength without value", {"-s"}, 2, "canny: option -s needs a value\n"},
        {"predigested with one name", {"-p", "s_in.pgm"}, 2, "canny: option -p needs two values\n"},
        {"empty strength name", {"-s", ""}, 2, "canny: option -s needs a file name\n"},
        {"blank orientation name", {"-o", " \t "}, 2, "canny: option -o needs a file name\n"},
        {"blank predigested name",
         {"-p", "s_in.pgm", " "},
         2,
         "canny: option -p needs a file name\n"},
        {"-s then -p",
         {"-s", "out.pgm", "-p", "s_in.pgm", "o_in.pgm"},
         2,
         "canny: -p flag incompatible with -s and -o flags\n",
         "out.pgm"},
        {"-o then -p",
         {"-o", "out.pgm", "-p", "s_in.pgm", "o_in.pgm"},
         2,
         "canny: -p flag incompatible with -s and -o flags\n",
         "out.pgm"},
        {"-p then -s",
         {"-p", "s_in.pgm", "o_in.pgm", "-s", "out.pgm"},
         2,
         "canny: -s flag incompatible with -p flag\n",
         nullptr,
         "out.pgm"},
        {"-p then -o",
         {"-p", "s_in.pgm", "o_in.pgm", "-o", "out.pgm"},
         2,
         "canny: -o flag incompatible with -p flag\n",
         nullptr,
         "out.pgm"},
        {"strength file not creatable",
         {"-s", "nodir/s.pgm"},
         2,
         "canny: can't open nodir/s.pgm\n"},
        {"orientation file not creatable",
         {"-o", "nodir/o.pgm"},
         2,
         "canny: can't open nodir/o.pgm\n"},
        {"predigested strength missing",
         {"-p", "missing.pgm", "o_in.pgm"},
         2,
         "canny: can't open missing.pgm\n"},
        {"predigested orientation missing",
         {"-p", "s_in.pgm", "missing.pgm"},
         2,
         "canny: can't open missing.pgm\n"},
        {"a value is consumed even if it looks like an option",
         {"-s", "-h", "-l", "7"},
         0,
         tracks(255, 7)},
    };
    for (const option_case& t : cases) {
        SCOPED_TRACE(t.name);
        scratch_dir dir;
        // The -p rows need both inputs in place, otherwise they would stop at a missing file
        // instead of the fault they are meant to show.
        write_pair(dir, bytes(15));
        // Standard input holds a good image in each case, so a failure can come from the options
        // alone.
        const program_result res = run_program(canny, t.args, dir.path(), step_pgm());
        EXPECT_EQ(res.status, t.status);
        if (t.status == 0) {
            // Earlier lines depend on the deviation, through the kernel trace, so just the end is
            // compared.
            EXPECT_TRUE(ends_with(res.err, t.err)) << res.err;
            EXPECT_EQ(res.out.size(), step_header.size() + 320);
        } else {
            EXPECT_EQ(res.err, t.err);
            // Not even the header may appear: a fault in the options must end the run before any
            // output is written.
            EXPECT_EQ(res.out, "");
        }
        if (t.empty_file != nullptr) {
            // Existence is tested separately from the content, because the point is that the file
            // was created before the fault.
            EXPECT_TRUE(file_exists(dir.file(t.empty_file)));
            EXPECT_EQ(read_file(dir.file(t.empty_file)), "");
        }
        if (t.absent_file != nullptr) {
            EXPECT_FALSE(file_exists(dir.file(t.absent_file)));
        }
    }
}

TEST(canny_program, file_names_are_the_first_word_of_any_length) {
    scratch_dir dir;
    // The folder and file names have 200 and 204 characters, and together with the slash the path
    // has 405, which a short fixed buffer for names could not hold.
    const std::string folder(200, 'd');
    std::filesystem::create_directory(dir.file(folder));
    const std::string long_name = folder + "/" + std::string(200, 'f') + ".pgm";
    // A repeated -s leaves the first file created and empty.
    const program_result res =
        run_program(canny, {"-s", "first.pgm", "-s", "  second.pgm and more", "-o", long_name},
                    dir.path(), step_pgm());
    ASSERT_EQ(res.status, 0) << res.err;
    EXPECT_EQ(read_file(dir.file("first.pgm")), "");
    EXPECT_EQ(read_file(dir.file("second.pgm")).size(), step_header.size() + 320);
    EXPECT_EQ(read_file(dir.file(long_name)).size(), step_header.size() + 320);
}

TEST(canny_program, malformed_input_is_refused) {
    // Status 255 marks a header that cannot be used, status 2 a raster that ends early. 65536 x
    // 65536 is 2 to the power 32, one more than an unsigned 32-bit count can hold.
    const struct {
        const char* name;
        std::string input;
        int status;
        std::string err_start;
        std::string out;
    } cases[] = {
        // Standard output already holds the header when the raster runs out.
        {"raster one byte short", step_pgm().substr(0, step_pgm().size() - 1), 2,
         "canny: incomplete input image\n", step_header},
        {"header only", step_header, 2, "canny: incomplete input image\n", step_header},
        {"not raw PGM", "P2\n20 16\n255\n", 255,
         "canny: error in fread_header: Not a raw PGM file\n", ""},
        {"empty input", "", 255, "canny: error in fread_header: first line\n", ""},
        {"negative size", "P5\n-3 5\n255\n", 255, "canny: error in standard input: ", ""},
        {"size beyond 32-bit pixel counts", "P5\n65536 65536\n255\n", 255,
         "canny: error in standard input: ", ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        scratch_dir dir;
        const program_result res = run_program(canny, {}, dir.path(), t.input);
        EXPECT_EQ(res.status, t.status);
        // Just the start is compared, since the two size cases leave the rest of their message
        // open.
        EXPECT_EQ(res.err.substr(0, t.err_start.size()), t.err_start);
        // The first newline must also be the last character. An empty text would pass this line,
        // as npos equals 0 - 1, but it fails the comparison above.
        EXPECT_EQ(res.err.find('\n'), res.err.size() - 1) << "one line: " << res.err;
        EXPECT_EQ(res.out, t.out);
    }
}

TEST(canny_program, write_errors_are_reported) {
    // Writes to /dev/full fail with "No space left on device". The strength file is written first,
    // then the orientation file, and tracking follows, so a failure in either file must leave the
    // tracking line out, while one on standard output comes after it.
    const struct {
        const char* name;
        std::string command;
        std::string err_end;
        bool tracked;  // the failure comes after tracking
    } cases[] = {
        {"standard output", "exec \"$0\" > /dev/full",
         "canny: can't write standard output: No space left on device\n", true},
        {"strength file", "exec \"$0\" -s /dev/full > /dev/null",
         "canny: can't write /dev/full: No space left on device\n", false},
        {"orientation file", "exec \"$0\" -s s.pgm -o /dev/full > /dev/null",
         "write strength file\ncanny: can't write /dev/full: No space left on device\n", false},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        scratch_dir dir;
        // The argument after the command text becomes $0 of the shell, so the program path needs
        // no escaping inside it. exec replaces the shell, so the status is that of the program
        // itself.
        const program_result res =
            run_program("/bin/sh", {"-c", t.command, canny}, dir.path(), step_pgm());
        EXPECT_EQ(res.status, 2);
        EXPECT_TRUE(ends_with(res.err, t.err_end)) << res.err;
        // find returns npos when the line is absent, so the comparison says whether tracking was
        // reached.
        EXPECT_EQ(res.err.find("canny: about to track edges\n") != std::string::npos, t.tracked);
    }
}

TEST(canny_program, allocation_failures_are_reported) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves far more address space than the limits below allow, so the program
    // could not even start under them.
    GTEST_SKIP() << "address space limits and the sanitizer's shadow memory do not mix";
#else
    // ulimit -v counts kilobytes, so 1000000 is about 1 GB. 46000 x 46000 is 2116000000, just
    // below the signed 32-bit limit of 2147483647. The input needs no pixels: the buffer is
    // requested before the raster is read, or the message would be about an incomplete image. The
    // header is already on standard output by then.
    scratch_dir dir;
    // 46000 x 46000 bytes is within the 32-bit pixel count but not within a
    // 1 GB address space: the first image buffer already fails.
    program_result res = run_program("/bin/sh", {"-c", "ulimit -v 1000000 && exec \"$0\"", canny},
                                     dir.path(), "P5\n46000 46000\n255\n");
    EXPECT_EQ(res.status, 2);
    EXPECT_EQ(res.err, "canny: can't alloc data\n");
    EXPECT_EQ(res.out, "P5\n46000 46000\n255\n");

    // 4000000 x 5 at sigma 0.3 (kernel length 2): the two image buffers (no
    // -o) take 40 MB and fit under 110 MB with the program itself; the
    // detector's working rows, 9 float and 3 double rows of 4000000
    // columns, would need 240 MB more.
    const std::string wide = pgm_bytes(5, 4000000, bytes(4000000 * 5, 9));
    // The input is complete, so the run gets past reading and fails inside the detector. Its rows
    // would take 9 x 4 x 4000000 = 144 MB of floats and 3 x 8 x 4000000 = 96 MB of doubles.
    res = run_program("/bin/sh", {"-c", "ulimit -v 110000 && exec \"$0\" -d 0.3", canny},
                      dir.path(), wide);
    EXPECT_EQ(res.status, 2);
    // Just the end is compared, because the kernel trace comes before these lines.
    EXPECT_TRUE(ends_with(res.err, "canny_core: smooth pic\ncan't alloc gsmooth_x\n")) << res.err;
#endif
}

}  // namespace
