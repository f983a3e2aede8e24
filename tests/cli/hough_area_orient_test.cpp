// Whole-program tests: the built hough_area_orient run in a scratch folder on
// gradient pairs made in the test.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

#include "scenes/synthetic.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string program = PROGRAM_PATH;

// The program under the name "hough_area_orient", run in the folder dir.
program_result run(const scratch_dir& dir, const std::vector<std::string>& args) {
    return run_program(program, args, dir.path(), "", true, "hough_area_orient");
}

// Writes angle.in and mag.in, a rows x cols pair with the given ellipses.
void write_pair(const scratch_dir& dir, int rows, int cols, std::span<const ellipse_shape> shapes) {
    // Both rasters come from one call and are written with the same rows and cols, so the two PGM
    // headers agree.
    const gradient_images g = ellipse_gradients(rows, cols, shapes, 200);
    write_file(dir.file("angle.in"), pgm_bytes(rows, cols, g.angle));
    write_file(dir.file("mag.in"), pgm_bytes(rows, cols, g.magnitude));
}

// A 16 x 16 pair that casts no vote with -e 0 -t 256 (no pixel is an edge
// point), for the lines that do not depend on the votes.
void write_small_pair(const scratch_dir& dir) {
    const ellipse_shape shape[] = {{8.0, 8.0, 5.0, 3.0, 0.3}};
    write_pair(dir, 16, 16, shape);
}

// The usage text says -t works only with -e 0, so the two options belong together. A magnitude
// byte ends at 255, so no pixel can reach the threshold 256 and the vote grid stays empty whatever
// the ellipse.
const std::vector<std::string> no_votes = {"-e", "0", "-t", "256"};

// Takes a by value, so the shared no_votes list is copied and never changed. Options have to stand
// on the left, since file names follow them on the command line. A bare braced list cannot be an
// operand of +, which is why callers spell out std::vector<std::string>{...}.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The progress counts ("%6d" and six backspaces) removed.
std::string without_progress(const std::string& err) {
    // In this ordinary string literal \b is the backspace character itself, not the word boundary
    // it would be in a raw string. The text "     1" plus six backspaces vanishes whole; a
    // seven-digit count would leave its first digit behind.
    return std::regex_replace(err, std::regex("[ 0-9]{6}\b{6}"), "");
}

// Compared byte for byte with standard error, so a change to the help text must be repeated here.
// The two literals of the -t entry join into one printed line, because only the second ends in a
// newline.
const char* const usage_text =
    "Usage: hough_area_orient\n"
    "[-a0 float: starting area (default = 0 )]\n"
    "[-a1 float: ending area (default = 1.0)]\n"
    "[-na int  : # of area quantization cells (default=100)]\n"
    "[-o0 float: starting orientation angle (default = -PI/2 radians)]\n"
    "[-o1 float: ending orientation angle (default = PI/2 radians)]\n"
    "[-no int  : # of orientation quantization cells (default=100)]\n"
    "[-e int   : # of edges for houghing (default=0.01*npixels)]\n"
    "[-t int (0...255) : threshold value of edge strength for houghing, only works with -e 0 "
    "(default=1.0)]\n"
    "[-Bw int: EDGE Pair Search Box Width (default = 25 pixels)]\n"
    "[-Bh int: EDGE Pair Search Box Height (default = 25 pixels)]\n"
    "[-m float: max eccentricity (default= infinity)]\n"
    "[-c float: quality of distance information(default= infinity)]\n"
    "input gradient angle filename\n"
    "input gradient magnitude filename\n"
    "input centers filename\n"
    "output core filename\n";

}  // namespace

// The folder holds none of the named files, and the usage text is still the whole error output, so
// help has to win before an input is opened. "-hx" pins that letters after the h are ignored.
TEST(command_line, help_options_print_the_usage_text_and_exit_1) {
    scratch_dir dir;
    for (const char* option : {"-h", "-H", "-?", "-hx"}) {
        SCOPED_TRACE(option);
        const program_result r = run(dir, {option, "angle.in", "mag.in", "core.pgm"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage_text);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(file_exists(dir.file("angle.pgm")));
}

// An exit status keeps only its low eight bits, so -1 reaches the test as 255.
TEST(command_line, unknown_options_are_refused_with_status_minus_1) {
    scratch_dir dir;
    struct flag_case {
        std::vector<std::string> args;
        const char* err;
    };
    const flag_case cases[] = {
        {{"-nx", "5"}, "-nx: Unknown flags.\n"},      {{"-n", "5"}, "-n: Unknown flags.\n"},
        {{"-z", "5"}, "-z: Unknown flags.\n"},        {{"-", "5"}, "-: Unknown flags.\n"},
        {{"-na", "5", "-q"}, "-q: Unknown flags.\n"},
    };
    // File names follow each option list, so even the "-q" that closes its own list has an
    // argument after it. That matters because an option standing last on the command line is
    // treated differently. The "-na 5 -q" case shows that parsing goes on past an accepted pair
    // and names the option it stopped at.
    for (const flag_case& c : cases) {
        SCOPED_TRACE(c.err);
        const program_result r =
            run(dir, c.args + std::vector<std::string>{"angle.in", "mag.in", "core.pgm"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// Without -c three files are expected: angle, magnitude, core. With -c and its value there are
// four, the centres list coming third. So "a m core extra" is one too many, while "-c 0.05 a m c"
// lacks its core file. None of these files exists, so the count has to be checked before anything
// is opened.
TEST(command_line, file_arguments_follow_the_center_option) {
    scratch_dir dir;
    struct files_case {
        std::vector<std::string> args;
        const char* err;
    };
    const files_case cases[] = {
        {{"a", "m", "core", "extra"}, "Too many arguments.\n"},
        {{"-c", "0.05", "a", "m", "c", "core", "extra"}, "Too many arguments.\n"},
        {{"a", "m"}, "canny: error in missing file argument: output core filename\n"},
        {{"-c", "0.05", "a", "m", "c"},
         "canny: error in missing file argument: output core filename\n"},
        {{"-c", "0.05", "a", "m"},
         "canny: error in missing file argument: input centers filename\n"},
        {{}, "canny: error in missing file argument: input gradient angle filename\n"},
        // An option standing last sets nothing, so -c here does not ask for a centres list.
        {{"-c"}, "canny: error in missing file argument: input gradient angle filename\n"},
    };
    for (const files_case& c : cases) {
        SCOPED_TRACE(c.err);
        const program_result r = run(dir, c.args);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(file_exists(dir.file("angle.pgm")));
}

TEST(empty_grid, prints_every_line_and_writes_an_all_zero_core_file) {
    scratch_dir dir;
    write_small_pair(dir);
    const program_result r =
        run(dir, no_votes + std::vector<std::string>{"angle.in", "mag.in", "core.pgm"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ang: rows:16  cols:16\nmag: rows:16  cols:16\ntop ten\noutfile:core.pgm\n");
    // With no vote the largest cell is taken at indices 0: half a cell step
    // below each range, 0 - 0.5/99 and -pi/2 - 0.5 * pi/99.
    EXPECT_EQ(r.err,
              "Edge threshold used: 256 number of edges: 0\n"
              "(area0,area1,narea,darea) = (0,1,100,0.010101)\n"
              "(orient0,orient1,norient,dorient) = (-1.5708,1.5708,100,0.0317333)\n"
              "dx 0.0625 dy 0.0625\n"
              "Max counts in score: 0\n"
              "max score: AREA: -0.00505051\n"
              "max score: ORIENT: -1.58666\n"
              "The number of local maxima: 0\n");
    // The core file scales each count by the largest one, and here the largest is 0. The expected
    // result for that case is a full raster of zero bytes, not a missing or shortened file.
    EXPECT_EQ(read_file(dir.file("core.pgm")), "P5\n100 100\n255\n" + std::string(10000, '\0'));
    // The gradient inputs are written out again as angle.pgm and mag.pgm, unchanged to the byte.
    EXPECT_EQ(read_file(dir.file("angle.pgm")), read_file(dir.file("angle.in")));
    EXPECT_EQ(read_file(dir.file("mag.pgm")), read_file(dir.file("mag.in")));
}

// Only a 0 as third character picks the start of a range; "-a" and "-ax" both set its end. The
// expected steps follow from range / (cells - 1): 0.5 / 99 = 0.00505051, 0.8 / 99 = 0.00808081, 1
// / 39 = 0.025641 and pi / 89 = 0.0352988. The "-o0 -1" case shows that a value may begin with a
// minus sign.
TEST(options, set_the_grid_ranges_shown_in_the_set_up_lines) {
    scratch_dir dir;
    write_small_pair(dir);
    struct range_case {
        std::vector<std::string> args;
        const char* area_line;
        const char* orient_line;
    };
    const char* const default_area = "(area0,area1,narea,darea) = (0,1,100,0.010101)\n";
    const char* const default_orient =
        "(orient0,orient1,norient,dorient) = (-1.5708,1.5708,100,0.0317333)\n";
    const range_case cases[] = {
        {{"-a", "0.5"}, "(area0,area1,narea,darea) = (0,0.5,100,0.00505051)\n", default_orient},
        {{"-ax", "0.5"}, "(area0,area1,narea,darea) = (0,0.5,100,0.00505051)\n", default_orient},
        {{"-a0", "0.2"}, "(area0,area1,narea,darea) = (0.2,1,100,0.00808081)\n", default_orient},
        {{"-o0", "-1", "-o", "1"},
         default_area,
         "(orient0,orient1,norient,dorient) = (-1,1,100,0.020202)\n"},
        {{"-na", "40", "-no", "90"},
         "(area0,area1,narea,darea) = (0,1,40,0.025641)\n",
         "(orient0,orient1,norient,dorient) = (-1.5708,1.5708,90,0.0352988)\n"},
        // Values are read as leading numbers; a missing number is 0.
        {{"-a1", "0.5abc", "-a0", "x"},
         "(area0,area1,narea,darea) = (0,0.5,100,0.00505051)\n",
         default_orient},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.area_line);
        const program_result r = run(
            dir, no_votes + c.args + std::vector<std::string>{"angle.in", "mag.in", "core.pgm"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The leading newline and the trailing "dx " tie both lines to their neighbours, so the
        // match fails if either carries extra text or another line slips in between.
        EXPECT_NE(r.err.find(std::string("\n") + c.area_line + c.orient_line + "dx "),
                  std::string::npos)
            << r.err;
    }
}

TEST(core_file, has_narea_rows_of_norient_bytes) {
    scratch_dir dir;
    write_small_pair(dir);
    const program_result r =
        run(dir, no_votes + std::vector<std::string>{"-na", "40", "-no", "90", "angle.in", "mag.in",
                                                     "out.pgm"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A PGM header gives the width first, so 90 orientation cells come before 40 area cells, and
    // the raster has 40 * 90 = 3600 bytes. Unequal sizes are used because a swap of the axes would
    // not show on the default 100 x 100 grid.
    EXPECT_EQ(read_file(dir.file("out.pgm")), "P5\n90 40\n255\n" + std::string(3600, '\0'));
}

// The two lists hold the same numbers with different line breaks and must give the same output:
// numbers are separated by white space, and a line has no meaning of its own.
TEST(centers_list, is_read_and_echoed_with_minus_c) {
    scratch_dir dir;
    write_small_pair(dir);
    for (const char* list : {"2\n0.5  0.5\n0.25  0.75\n", "2\n0.5 0.5 0.25 0.75\n"}) {
        SCOPED_TRACE(list);
        write_file(dir.file("centers.txt"), list);
        const program_result r =
            run(dir, no_votes + std::vector<std::string>{"-c", "0.05", "angle.in", "mag.in",
                                                         "centers.txt", "core.pgm"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out,
                  "ang: rows:16  cols:16\nmag: rows:16  cols:16\n"
                  "num_centers:2\nx:0.500000  y:0.500000\nx:0.250000  y:0.750000\n"
                  "top ten\noutfile:core.pgm\n");
    }
}

// The list is read after both gradient images, whose two lines are already on standard output, and
// before the edge threshold is reported, since the message is all of standard error. That is why
// these runs need no no_votes. A count of 3 with two pairs fails at the x of center 3, the first
// number not found.
TEST(centers_list, that_is_unreadable_or_short_ends_the_run_naming_the_file) {
    scratch_dir dir;
    write_small_pair(dir);
    struct list_case {
        const char* text;  // nullptr: no such file
        const char* err;
    };
    const list_case cases[] = {
        {"", "canny: error in bad centers list centers.txt: no count of centers\n"},
        {"two\n",
         "canny: error in bad centers list centers.txt: the count \"two\" is not an integer\n"},
        {"-2\n", "canny: error in bad centers list centers.txt: negative count -2\n"},
        {"3\n0.5 0.5\n0.25 0.75\n",
         "canny: error in bad centers list centers.txt: count 3 but the file ends at the x of "
         "center 3\n"},
        {"1\n0.5 ?\n",
         "canny: error in bad centers list centers.txt: the y of center 1, \"?\", is not a "
         "number\n"},
        {nullptr, "canny: error in can't open centers.txt: No such file or directory\n"},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.err);
        // All cases share one folder, so the list of the previous case has to go before the
        // nullptr case can find no file. On the first pass there is nothing to delete, and the
        // result of the call is ignored.
        std::remove(dir.file("centers.txt").c_str());
        if (c.text != nullptr)
            write_file(dir.file("centers.txt"), c.text);
        const program_result r =
            run(dir, {"-c", "0.05", "angle.in", "mag.in", "centers.txt", "core.pgm"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "ang: rows:16  cols:16\nmag: rows:16  cols:16\n");
        EXPECT_FALSE(file_exists(dir.file("core.pgm")));
    }
}

// The sizes are checked after the edge threshold line and before the grid lines, so standard error
// holds just that line and the message. 70000 * 70000 is 4900000000, above the 32-bit limit of
// 2147483647, though each size alone fits.
TEST(grid_sizes, below_1_or_beyond_32_bits_are_refused_before_any_vote) {
    scratch_dir dir;
    write_small_pair(dir);
    struct size_case {
        std::vector<std::string> args;
        const char* err;
    };
    const size_case cases[] = {
        {{"-na", "0"},
         "canny: error in vote grid of 0 x 100 cells: every size must be at least 1\n"},
        {{"-no", "-3"},
         "canny: error in vote grid of 100 x -3 cells: every size must be at least 1\n"},
        {{"-na", "70000", "-no", "70000"},
         "canny: error in vote grid of 70000 x 70000 cells: more than 2147483647 cells\n"},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.err);
        const program_result r = run(
            dir, no_votes + c.args + std::vector<std::string>{"angle.in", "mag.in", "core.pgm"});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, std::string("Edge threshold used: 256 number of edges: 0\n") + c.err);
        EXPECT_FALSE(file_exists(dir.file("core.pgm")));
    }
}

// Every write to /dev/full fails with "No space left on device", which gives a write error without
// filling a disk.
TEST(core_file, write_error_is_reported_with_a_non_zero_exit) {
    scratch_dir dir;
    write_small_pair(dir);
    const program_result r =
        run(dir, no_votes + std::vector<std::string>{"angle.in", "mag.in", "/dev/full"});
    EXPECT_EQ(r.status, 255);
    const std::string last = "canny: error in can't write /dev/full: No space left on device\n";
    // The usual report lines come before the message, so only the tail is compared. Without this
    // check a shorter text would make the subtraction below wrap around, and substr would throw.
    ASSERT_GE(r.err.size(), last.size());
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
}

TEST(report, lost_standard_output_ends_the_run_before_the_core_file) {
    scratch_dir dir;
    write_small_pair(dir);
    // The shell is needed to send standard output to /dev/full. With sh -c the first argument
    // after the command text becomes $0, here the program path, and exec replaces the shell, so
    // the status and error text are the program's own.
    const program_result r = run_program(
        "/bin/sh", {"-c", "exec \"$0\" -e 0 -t 256 angle.in mag.in core.pgm > /dev/full", program},
        dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("canny: error in can't write standard output: No space left on device\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(file_exists(dir.file("core.pgm")));
}

namespace {

// One entry of the "top ten" listing: each value is followed by its cell index in parentheses, and
// the vote count comes last.
struct listing_line {
    float area;
    int ia;
    float orient;
    int io;
    int count;
};

// Collects the entries in printed order. A text such as "0.5(50)  0.25(57)  12" followed by a
// newline gives area 0.5, ia 50, orient 0.25, io 57 and count 12; text that does not match is
// passed over. The regex needs a name of its own because the iterator keeps a pointer to it
// throughout the loop.
std::vector<listing_line> listing(const std::string& out) {
    std::vector<listing_line> lines;
    const std::regex line(R"((-?[0-9.]+)\((-?[0-9]+)\)  (-?[0-9.]+)\((-?[0-9]+)\)  ([0-9]+)\n)");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it)
        lines.push_back({std::stof((*it)[1]), std::stoi((*it)[2]), std::stof((*it)[3]),
                         std::stoi((*it)[4]), std::stoi((*it)[5])});
    return lines;
}

// Returns -1 when the line is absent, so a missing report cannot be mistaken for a count of 0.
int max_count(const std::string& err) {
    std::smatch m;
    if (!std::regex_search(err, m, std::regex("Max counts in score: ([0-9]+)\n")))
        return -1;
    return std::stoi(m[1]);
}

}  // namespace

TEST(votes, the_listing_and_the_core_file_agree_with_the_largest_count) {
    scratch_dir dir;
    const ellipse_shape shape[] = {{32.0, 30.0, 14.0, 8.0, 0.5}};
    write_pair(dir, 64, 64, shape);
    const program_result r = run(dir, {"angle.in", "mag.in", "core.pgm"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<listing_line> lines = listing(r.out);
    ASSERT_FALSE(lines.empty()) << r.out;
    EXPECT_LE(lines.size(), 10u);
    const int largest = max_count(r.err);
    ASSERT_GT(largest, 0);
    const std::string core = read_file(dir.file("core.pgm"));
    const std::string head = "P5\n100 100\n255\n";
    // The cell lookups below index into this string, so a wrong length has to stop the test here.
    ASSERT_EQ(core.size(), head.size() + 10000);
    for (const listing_line& l : lines) {
        SCOPED_TRACE(l.ia * 100 + l.io);
        EXPECT_LE(l.count, largest);
        // Index 0 never votes, and the border is never a local maximum.
        EXPECT_GT(l.ia, 0);
        EXPECT_GT(l.io, 0);
        // A listed area is index / 99, so index 50 prints as 0.505051; the tolerance covers the
        // rounding of the printed digits.
        EXPECT_NEAR(l.area, l.ia / 99.0f, 1e-6f);
        // Cells are stored row by row with the area as the row: ia 8 and io 66 lie at byte 866
        // after the header.
        const auto byte = static_cast<unsigned char>(
            core[head.size() + static_cast<std::size_t>(l.ia * 100 + l.io)]);
        // Integer division drops the fraction: a count of 3 with a largest of 7 gives 765 / 7 =
        // 109. The widening to long long keeps the product from overflowing an int.
        EXPECT_EQ(byte, static_cast<long long>(l.count) * 255 / largest);
    }
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_GE(lines[i - 1].count, lines[i].count);
    EXPECT_NE(r.out.find("\ntop ten\n"), std::string::npos);
    // "outfile:core.pgm" and its newline are 17 characters, so this pins the line as the last one
    // printed.
    EXPECT_EQ(r.out.substr(r.out.size() - 17), "outfile:core.pgm\n");
}

// The ellipse is the one that does gather votes in the test above, so the empty grid comes from -m
// 1 alone. Comparing with 0 also proves that the count line was printed, as max_count would return
// -1 without it.
TEST(votes, eccentricity_limit_1_lets_nothing_vote) {
    scratch_dir dir;
    const ellipse_shape shape[] = {{32.0, 30.0, 14.0, 8.0, 0.5}};
    write_pair(dir, 64, 64, shape);
    const program_result r = run(dir, {"-m", "1", "angle.in", "mag.in", "core.pgm"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(max_count(r.err), 0);
    EXPECT_EQ(read_file(dir.file("core.pgm")), "P5\n100 100\n255\n" + std::string(10000, '\0'));
}

// One tilted ellipse with its true centre given: the strongest cell is its
// area pi a b / (rows cols) and the angle of its major axis.
TEST(votes, strongest_cell_is_the_area_and_tilt_of_a_single_ellipse) {
    struct shape_case {
        ellipse_shape shape;
        int box;
    };
    const shape_case cases[] = {
        {{64.0, 60.0, 30.0, 15.0, 0.6}, 40},
        {{64.0, 64.0, 24.0, 14.0, -0.9}, 30},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.shape.tilt);
        scratch_dir dir;
        const ellipse_shape shape[] = {c.shape};
        write_pair(dir, 128, 128, shape);
        char center[64];
        // The list wants positions as fractions of the image, x first: 64 / 128 and 60 / 128 are
        // written as 0.500000 and 0.468750.
        std::snprintf(center, sizeof center, "1\n%f  %f\n", c.shape.cx / 128.0, c.shape.cy / 128.0);
        write_file(dir.file("centers.txt"), center);
        const std::string box = std::to_string(c.box);
        const program_result r = run(dir, {"-c", "0.02", "-Bw", box, "-Bh", box, "angle.in",
                                           "mag.in", "centers.txt", "core.pgm"});
        ASSERT_EQ(r.status, 0) << without_progress(r.err);
        const std::vector<listing_line> lines = listing(r.out);
        ASSERT_FALSE(lines.empty()) << r.out;
        // For the first case this is pi * 30 * 15 / 16384 = 0.0863, which falls in area cell 8.
        const double true_area = std::numbers::pi * c.shape.a * c.shape.b / (128.0 * 128.0);
        // The listing runs from the highest count down, so its first entry is the strongest cell.
        const listing_line& top = lines.front();
        // A listing value is index / 99 of the range; the cell holds
        // values from index / 100 to (index + 1) / 100.
        const double cell_area = (top.ia + 0.5) / 100.0;
        const double cell_orient =
            -std::numbers::pi / 2 + (top.io + 0.5) * std::numbers::pi / 100.0;
        // The tolerances are a little over one area cell of 0.01 and about one and a half
        // orientation cells of pi / 100 = 0.0314. In the first case area cell 8 has its middle at
        // 0.085, against a true 0.0863.
        EXPECT_NEAR(cell_area, true_area, 0.011) << r.out;
        EXPECT_NEAR(cell_orient, c.shape.tilt, 0.05) << r.out;
    }
}
