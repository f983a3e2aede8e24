// The whole hough_center program, run on small gradient pairs written in a
// scratch folder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>

#include "scenes/synthetic.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

// The path comes from the PROGRAM_PATH macro at compile time. The tests below run it as a separate
// process, so they can judge it only by exit status, the two output streams and the files it
// leaves.
const std::string program = PROGRAM_PATH;

// Compared byte for byte with standard error after the "Usage: hc" line, so any change to the
// program's help must be repeated here. The two literals for -t join into one output line.
const char* const usage_text =
    "[-y0 float: starting y_center (default = 0 )]\n"
    "[-y1 float: ending y_center (default = 1.0)]\n"
    "[-ny int  : # of y_center quantization cells (default=100)]\n"
    "[-x0 float: starting x_center (default = 0)]\n"
    "[-x1 float: ending x_center (default = 1.0)]\n"
    "[-nx int  : # of x_center quantization cells (default=100)]\n"
    "[-e int   : # of edges for houghing (default=0.01*npixels)]\n"
    "[-t int (0...255) : threshold value of edge strength for houghing, only works with -e 0 "
    "(default=1.0)]\n"
    "[-Bw int: EDGE Pair Search Box Width (default = 25 pixels)]\n"
    "[-Bh int: EDGE Pair Search Box Height (default = 25 pixels)]\n"
    "[-m float: max eccentricity (default= infinity)]\n"
    "[-d int: number of center_area results to display (default= 5)]\n"
    "input image filename\n"
    "input gradient angle filename\n"
    "input gradient magnitude filename\n"
    "output result filename\n"
    "output centers list filename\n";

// The order is the program's positional order: image, angle, magnitude, marked result, centers
// list. The names are relative and resolve in the scratch folder that run() passes along.
const std::vector<std::string> files = {"img.pgm", "ang.pgm", "mag.pgm", "out.pgm", "centers.txt"};

// Takes the options by value, so the append changes only this copy and the shared file list stays
// as it is. Options come first, the five names last.
std::vector<std::string> with_files(std::vector<std::string> options) {
    options.insert(options.end(), files.begin(), files.end());
    return options;
}

// GoogleTest builds a new fixture object for each test and calls SetUp before the body, so each
// test starts from the three blank inputs and replaces just the ones it cares about. Loops inside
// one test share the folder.
class hough_center_program : public testing::Test {
protected:
    // A 10 x 10 pair whose magnitudes are all 0, and an image of 10 x 10.
    void SetUp() override { write_blank(10, 10); }

    // Rewrites the three inputs only; outputs of an earlier run in the same test stay. The angles
    // are 128, not 0, so a copied angle raster can be told from a copied magnitude raster.
    void write_blank(int rows, int cols) {
        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(rows * cols), 0);
        write("img.pgm", pgm_bytes(rows, cols, zeros));
        write("ang.pgm", pgm_bytes(rows, cols, std::vector<std::uint8_t>(zeros.size(), 128)));
        write("mag.pgm", pgm_bytes(rows, cols, zeros));
    }
    void write(const std::string& name, const std::string& bytes) {
        write_file(dir.file(name), bytes);
    }
    std::string read(const std::string& name) { return read_file(dir.file(name)); }
    program_result run(const std::vector<std::string>& args) {
        return run_program(program, args, dir.path());
    }

    scratch_dir dir;
};

TEST_F(hough_center_program, prints_the_usage_text_for_h_H_and_question_mark) {
    for (const char* help : {"-h", "-H", "-?"}) {
        // The last argument, "hc", is the name expected back in the usage line. Valid options
        // before the help flag and the absence of file names must not keep the help from
        // appearing.
        const program_result r =
            run_program(program, {"-y0", "1", help}, dir.path(), "", false, "hc");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("Usage: hc\n") + usage_text);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(hough_center_program, refuses_bad_command_lines) {
    // Each message is the expected end of standard error. In the grid case the 100 is the default
    // -ny, with y named first; in the edge count case the blank image has 10 * 10 = 100 pixels, so
    // 100 is just past the upper bound of 99.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {with_files({"-q", "1"}), "-q: Unknown flags.\n"},
        {with_files({"-nz", "3"}), "-nz: Unknown flags.\n"},
        {with_files({"-"}), "-: Unknown flags.\n"},
        {{"a", "b", "c", "d", "e", "f"}, "Too many arguments.\n"},
        {{"a", "b", "c", "d"},
         "canny: error in missing file argument: output centers list filename\n"},
        {{"-d"}, "canny: error in missing file argument: input image filename\n"},
        {with_files({"-nx", "0"}),
         "canny: error in vote grid of 100 x 0 cells: every size must be at least 1\n"},
        {with_files({"-e", "100"}), "canny: error in edge count 100 is outside 1 to 99\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const program_result r = run(c.args);
        EXPECT_EQ(r.status, 255);
        // Guards the subtraction below: with a shorter text the unsigned difference would wrap and
        // substr would throw. Being an ASSERT, it also ends the remaining cases.
        ASSERT_GE(r.err.size(), c.err.size());
        EXPECT_EQ(r.err.substr(r.err.size() - c.err.size()), c.err);
        EXPECT_FALSE(file_exists(dir.file("out.pgm")));
        EXPECT_FALSE(file_exists(dir.file("centers.txt")));
    }
}

TEST_F(hough_center_program, a_run_without_edges_reports_every_step) {
    // A header comment and a maximum of 100 replace the blank image's plain header. The output is
    // expected with a fresh header, maximum 255, and the same raster bytes, so grey values are not
    // rescaled.
    write("img.pgm", "P5\n# a comment\n10 10\n100\n" + std::string(100, 'i'));
    const program_result r = run(with_files({}));
    EXPECT_EQ(r.status, 0);
    // The edge count is the default share of the pixels: 0.01 * 100 = 1.
    EXPECT_EQ(r.out,
              "ang: rows:10  cols:10\n"
              "mag: rows:10  cols:10\n"
              "nedges = 1    picsize=  100\n"
              "top ten\n"
              "image: rows:10  cols:10\n");
    // A grid of n cells has n - 1 steps from start to end, so the step is 1 / 99 = 0.010101. With
    // no votes the reported maximum lies half a step below the start: 0 - 0.010101 / 2 =
    // -0.00505051.
    EXPECT_EQ(r.err,
              "Max coherency: 0\n"
              "Min coherency: 0\n"
              "Edge threshold used: 1 number of edges: 1\n"
              "(y_center0,y_center1,ny_center,dy_center) = (0,1,100,0.010101)\n"
              "(x_center0,x_center1,nx_center,dx_center) = (0,1,100,0.010101)\n"
              "dx 0.1 dy 0.1\n"
              "Max counts in score: 0\n"
              "max score: X-COORD: -0.00505051\n"
              "max score: Y_COORD: -0.00505051\n"
              "The number of local maxima: 0\n");
    EXPECT_EQ(read("centers.txt"), "0\n");
    EXPECT_EQ(read("out.pgm"), "P5\n10 10\n255\n" + std::string(100, 'i'));
    // The fixture writes ang.pgm, not angle.pgm, so this file must come from the run itself and
    // repeat the input angles.
    EXPECT_EQ(read("angle.pgm"), pgm_bytes(10, 10, std::vector<std::uint8_t>(100, 128)));
    EXPECT_EQ(read("mag.pgm"), pgm_bytes(10, 10, std::vector<std::uint8_t>(100, 0)));
}

TEST_F(hough_center_program, counts_each_accepted_pair_on_standard_error) {
    // Two strong pixels 5 rows apart with parallel normals: one pair, no vote.
    std::vector<std::uint8_t> mag(100, 0);
    // The index is row * 10 + column, so the pixels are at 3 and 53, in the same column. Both 90
    // and 80 exceed the threshold of 50 passed with -t, which takes effect because -e is 0.
    mag[0 * 10 + 3] = 90;
    mag[5 * 10 + 3] = 80;
    write("mag.pgm", pgm_bytes(10, 10, mag));
    // The value -0.5 must be read as a number although it starts with a dash. The expected x range
    // of 0 to 0.5 shows that -x sets the upper end.
    const program_result r =
        run(with_files({"-e", "0", "-t", "50", "-ny", "40", "-y0", "-0.5", "-x", "0.5"}));
    EXPECT_EQ(r.status, 0);
    // The steps are 1.5 / 39 = 0.0384615 and 0.5 / 99 = 0.00505051, and the empty maximum is again
    // half a step below each start: -0.5 - 0.0192308 = -0.519231. The pair counter is six
    // characters wide, followed by six backspaces so that a terminal overwrites it in place.
    EXPECT_EQ(r.err,
              "Edge threshold used: 50 number of edges: 0\n"
              "(y_center0,y_center1,ny_center,dy_center) = (-0.5,1,40,0.0384615)\n"
              "(x_center0,x_center1,nx_center,dx_center) = (0,0.5,100,0.00505051)\n"
              "dx 0.1 dy 0.1\n"
              "     1\b\b\b\b\b\b"
              "Max counts in score: 0\n"
              "max score: X-COORD: -0.519231\n"
              "max score: Y_COORD: -0.00252525\n"
              "The number of local maxima: 0\n");
}

TEST_F(hough_center_program, refuses_bad_inputs_with_one_line) {
    // Each case spoils one input. 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits. Cutting
    // the magnitude file to 60 bytes leaves 60 - 13 header bytes = 47 raster bytes. The 9 x 10
    // file is complete, so only the comparison with the angle size can reject it.
    const struct {
        const char* name;
        std::string file, bytes, err;
    } cases[] = {
        {"negative size", "ang.pgm", "P5\n-10 10\n255\n",
         "canny: error in ang.pgm: negative image size -10 x 10\n"},
        {"overflowing size", "ang.pgm", "P5\n65536 65536\n255\n",
         "canny: error in ang.pgm: image size 65536 x 65536 exceeds 2147483647 pixels\n"},
        {"short gradient raster", "mag.pgm",
         pgm_bytes(10, 10, std::vector<std::uint8_t>(100, 0)).substr(0, 60),
         "canny: error in short raster in mag.pgm: 47 of 100 bytes\n"},
        {"short image raster", "img.pgm", "P5\n10 10\n255\nxyz",
         "canny: error in short raster in img.pgm: 3 of 100 bytes\n"},
        {"bad image header", "img.pgm", "P6\n10 10\n255\n",
         "canny: error in fread_header: Not a raw PGM file\n"},
        {"sizes differ", "mag.pgm", pgm_bytes(9, 10, std::vector<std::uint8_t>(90, 0)),
         "canny: error in angle and mag file sizes don't match\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores what the previous case spoiled; otherwise a bad angle file would still be there
        // when the magnitude and image cases run.
        write_blank(10, 10);
        write(c.file, c.bytes);
        const program_result r = run(with_files({}));
        EXPECT_EQ(r.status, 255);
        ASSERT_GE(r.err.size(), c.err.size());
        EXPECT_EQ(r.err.substr(r.err.size() - c.err.size()), c.err);
        EXPECT_FALSE(file_exists(dir.file("out.pgm")));
        EXPECT_FALSE(file_exists(dir.file("centers.txt")));
    }
}

TEST_F(hough_center_program, names_files_that_cannot_be_opened_or_written) {
    // The whole of standard error is compared here, so nothing may be reported before the angle
    // file is opened.
    program_result r = run({"img.pgm", "nope.pgm", "mag.pgm", "out.pgm", "centers.txt"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "canny: error in can't open nope.pgm: No such file or directory\n");
    EXPECT_EQ(r.out, "");

    // On Linux /dev/full opens normally and fails each write with "No space left on device", which
    // tests the write check rather than the open check. Progress lines may precede the message,
    // hence find instead of equality.
    r = run({"img.pgm", "ang.pgm", "mag.pgm", "/dev/full", "centers.txt"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("canny: error in can't write /dev/full: No space left on device\n"),
              std::string::npos);
    EXPECT_FALSE(file_exists(dir.file("centers.txt")));

    r = run({"img.pgm", "ang.pgm", "mag.pgm", "out.pgm", "/dev/full"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("canny: error in can't write /dev/full: No space left on device\n"),
              std::string::npos);

    // A report lost on a full disk: no result files are left behind.
    std::remove(dir.file("out.pgm").c_str());
    // The shell is needed to send standard output to /dev/full while standard error is still
    // captured. The program path is passed as $0, so it needs no quoting inside the script, and
    // the shell's exit status is that of the program.
    r = run_program(
        "/bin/sh",
        {"-c", "\"$0\" img.pgm ang.pgm mag.pgm out.pgm centers.txt > /dev/full", program},
        dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("canny: error in can't write standard output: No space left on device\n"),
              std::string::npos);
    EXPECT_FALSE(file_exists(dir.file("out.pgm")));
    EXPECT_FALSE(file_exists(dir.file("centers.txt")));

    r = run({"img.pgm", "ang.pgm", "mag.pgm", "no/such/dir/out.pgm", "centers.txt"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(
        r.err.find("canny: error in can't create no/such/dir/out.pgm: No such file or directory\n"),
        std::string::npos);
}

// Fractions of the image width and height, not pixels; x comes first, as in the centers file.
struct listed_center {
    float x, y;
};

// Returns the pairs actually present and hands back the leading count separately, so that callers
// can compare the two. On empty text the extraction fails before it stores anything and count
// keeps the caller's value.
std::vector<listed_center> read_centers(const std::string& text, int& count) {
    std::istringstream in(text);
    in >> count;
    std::vector<listed_center> c;
    listed_center p;
    while (in >> p.x >> p.y)
        c.push_back(p);
    return c;
}

TEST_F(hough_center_program, finds_marks_and_lists_the_centers_of_ellipses) {
    const ellipse_shape shapes[] = {{70.0, 80.0, 30.0, 20.0, 0.4},
                                    {180.0, 170.0, 40.0, 25.0, -0.7}};
    const gradient_images g = ellipse_gradients(256, 256, shapes, 200);
    write("ang.pgm", pgm_bytes(256, 256, g.angle));
    write("mag.pgm", pgm_bytes(256, 256, g.magnitude));
    // The grey value 7 differs from the mark value 128, so the final count of 128s sees mark
    // pixels only.
    write("img.pgm", pgm_bytes(256, 256, std::vector<std::uint8_t>(65536, 7)));
    // Opposite edge points of these ellipses are at least 2 * 20 = 40 pixels apart, so the search
    // box is raised from its default of 25.
    const program_result r = run(with_files({"-Bw", "60", "-Bh", "60", "-d", "2"}));
    ASSERT_EQ(r.status, 0) << r.err;

    int count = 0;
    const auto centers = read_centers(read("centers.txt"), count);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(centers.size(), 2u);
    for (const ellipse_shape& e : shapes) {
        bool found = false;
        // The order of the centers is left open. The tolerance is two grid cells of 256 / 100 =
        // 2.56 pixels plus one pixel, about 6.1 pixels.
        for (const listed_center& c : centers)
            found |= std::fabs(c.x * 256 - e.cx) < 2 * 2.56 + 1 &&
                     std::fabs(c.y * 256 - e.cy) < 2 * 2.56 + 1;
        EXPECT_TRUE(found) << e.cx << "," << e.cy;
    }

    // The listing repeats the centres, y first, with their indices; each mark
    // is an X centred on the pixel that the indices name.
    const std::string image = read("out.pgm").substr(std::string("P5\n256 256\n255\n").size());
    // Groups 2 and 4 are the y and x cell indices used below. The iterator refers to this regex
    // and to the listing without copying them, so both must stay named variables that outlive it.
    std::regex line(R"(([0-9.]+)\((\d+)\)  ([0-9.]+)\((\d+)\)  (\d+)\n)");
    const std::string listing = r.out.substr(r.out.find("top ten\n") + 8);
    auto it = std::sregex_iterator(listing.begin(), listing.end(), line);
    for (int k = 0; k < 2; ++k, ++it) {
        ASSERT_NE(it, std::sregex_iterator());
        const int iy = std::stoi((*it)[2]), ix = std::stoi((*it)[4]);
        char expect[64];
        // An index divided by 99 gives the fraction: 27 becomes 0.272727. The division is done in
        // float, so that the six printed digits agree with the file, which puts x before y, the
        // reverse of the listing.
        std::snprintf(expect, sizeof expect, "%f  %f", static_cast<double>(ix / 99.0f),
                      static_cast<double>(iy / 99.0f));
        EXPECT_NE(read("centers.txt").find(expect), std::string::npos);
        // Scales the fraction to pixels and drops the remainder: index 27 gives 27 / 99 * 256 =
        // 69.8, so column 69.
        const int col = static_cast<int>(static_cast<float>(ix) / 99.0f * 256.0f);
        const int row = static_cast<int>(static_cast<float>(iy) / 99.0f * 256.0f);
        for (int i = -3; i <= 3; ++i) {
            // Where char is signed, byte 128 reads as a negative number; the cast restores it
            // before the comparison.
            EXPECT_EQ(static_cast<unsigned char>(
                          image[static_cast<std::size_t>((row + i) * 256 + col + i)]),
                      128);
            EXPECT_EQ(static_cast<unsigned char>(
                          image[static_cast<std::size_t>((row + i) * 256 + col - i)]),
                      128);
        }
    }
    // Each X has two diagonals of 7 pixels sharing the middle one, 13 in all, so two separate
    // marks give 26. A larger count means stray pixels.
    EXPECT_EQ(std::count(image.begin(), image.end(), static_cast<char>(128)), 26);
}

TEST_F(hough_center_program, lists_only_the_centers_there_are) {
    // One small ellipse: far fewer maxima than -d asks for.
    const ellipse_shape shape[] = {{5.0, 5.0, 4.0, 3.0, 0.0}};
    const gradient_images g = ellipse_gradients(10, 10, shape, 200);
    write("ang.pgm", pgm_bytes(10, 10, g.angle));
    write("mag.pgm", pgm_bytes(10, 10, g.magnitude));
    // The grid has 8 * 8 = 64 cells, so 100000 results can never be filled.
    const program_result r = run(with_files({"-d", "100000", "-e", "0", "-nx", "8", "-ny", "8"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // Starting from -1 keeps an empty file from passing, since its count would otherwise equal its
    // zero pairs.
    int count = -1;
    const auto centers = read_centers(read("centers.txt"), count);
    EXPECT_EQ(count, static_cast<int>(centers.size()));
    // 36 is 6 * 6, the number of cells of the 8 x 8 grid that do not lie on its border.
    EXPECT_LT(count, 36);
}

}  // namespace
