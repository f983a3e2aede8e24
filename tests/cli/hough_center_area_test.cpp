// Whole-program tests: the built hough_center_area run in a scratch folder on
// small generated files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "scenes/synthetic.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string program = PROGRAM_PATH;

// Returns the last line with its newline, if it has one. For "a\nb\n" end is 3, the search
// backwards from index 2 finds the newline at 1, and the result is "b\n". Starting before the
// final newline keeps that one from being found. Empty text gives an empty result, and text of a
// single line comes back whole.
std::string last_line(const std::string& text) {
    const std::size_t end = text.size() && text.back() == '\n' ? text.size() - 1 : text.size();
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1);
}

// A folder holding image.pgm, angle_in.pgm and mag_in.pgm.
struct inputs {
    scratch_dir dir;

    // The angle and magnitude arrive as bare rasters and get a header here, while image is the
    // complete file content. That lets a test supply an image with a comment, another maxgray, a
    // short raster or a wrong format.
    inputs(int rows, int cols, const std::vector<std::uint8_t>& angle,
           const std::vector<std::uint8_t>& magnitude, const std::string& image) {
        write_file(dir.file("angle_in.pgm"), pgm_bytes(rows, cols, angle));
        write_file(dir.file("mag_in.pgm"), pgm_bytes(rows, cols, magnitude));
        write_file(dir.file("image.pgm"), image);
    }

    // A blank gradient pair: no edge point, no vote.
    static inputs blank(int rows, int cols) {
        const std::vector<std::uint8_t> zero(static_cast<std::size_t>(rows * cols), 0);
        // The returned expression initialises the caller's object directly, so the scratch folder
        // inside it is neither copied nor moved.
        return inputs(rows, cols, zero, zero, pgm_bytes(rows, cols, zero));
    }

    // Appends the three input names and then the result name in the order the program expects, to
    // its own copy of the options. The names are relative, so they depend on the program being run
    // in this folder; a test may pass an absolute path such as /dev/full as the result.
    program_result run(std::vector<std::string> options,
                       const std::string& result = "result.pgm") const {
        for (const char* f : {"image.pgm", "angle_in.pgm", "mag_in.pgm"})
            options.push_back(f);
        options.push_back(result);
        return run_program(program, options, dir.path(), "", true);
    }
};

// Must match standard error byte for byte, so any change to the program's help has to be made here
// too.
const char* const usage =
    "Usage: hough_center_area\n"
    "[-y0 float: starting y_center (default = 0 )]\n"
    "[-y1 float: ending y_center (default = 1.0)]\n"
    "[-ny int  : # of y_center quantization cells (default=100)]\n"
    "[-x0 float: starting x_center (default = 0)]\n"
    "[-x1 float: ending x_center (default = 1.0)]\n"
    "[-nx int  : # of x_center quantization cells (default=100)]\n"
    "[-a0 float: starting area (default = 0 )]\n"
    "[-a1 float: ending area (default = 1.0)]\n"
    "[-na int  : # of area quantization cells (default=100)]\n"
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
    "output result filename\n";

// The option under test follows a valid pair and comes before only two names, where four files are
// required. Usage text alone on standard error therefore shows that help takes effect before the
// file count is checked.
TEST(center_area_command_line, usage_options_print_the_usage_text_and_exit_1) {
    const scratch_dir dir;
    for (const char* option : {"-h", "-H", "-?", "-help"}) {
        SCOPED_TRACE(option);
        const program_result r = run_program(program, {"-y0", "0.5", option, "a", "b"}, dir.path(),
                                             "", true, "hough_center_area");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, usage);
        EXPECT_EQ(r.out, "");
    }
}

TEST(center_area_command_line, refuses_unknown_options_with_a_value_after_them) {
    const scratch_dir dir;
    const std::vector<std::vector<std::string>> cases = {
        {"-q", "1"}, {"-q"}, {"-", "1"}, {"-nq", "5"}, {"-n", "5"}, {"-na", "10", "-nz", "3", "x"},
    };
    for (const auto& args : cases) {
        // The refused option is the first argument in the short cases and the third where a valid
        // pair such as "-na 10" stands before it.
        const std::string refused = args[args.size() >= 3 ? 2 : 0];
        SCOPED_TRACE(refused);
        const program_result r = run_program(program, args, dir.path(), "", true);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, refused + ": Unknown flags.\n");
        EXPECT_EQ(r.out, "");
    }
}

// Four files are required, and the message names the first one lacking: with three given it is the
// result file, with none the input image. The names given do not exist, so the count must be
// checked before any file is opened.
TEST(center_area_command_line, checks_the_number_of_file_arguments) {
    const scratch_dir dir;
    struct count_case {
        std::vector<std::string> args;
        std::string err;
    };
    const count_case cases[] = {
        {{"a", "b", "c", "d", "e"}, "Too many arguments.\n"},
        {{"a", "b", "c"}, "canny: error in missing file argument: output result filename\n"},
        {{}, "canny: error in missing file argument: input image filename\n"},
        // -n with no value after it, and -nq last, set nothing and are not refused.
        {{"-nq"}, "canny: error in missing file argument: input image filename\n"},
        {{"-n"}, "canny: error in missing file argument: input image filename\n"},
    };
    for (const count_case& c : cases) {
        SCOPED_TRACE(c.err);
        const program_result r = run_program(program, c.args, dir.path(), "", true);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(file_exists(dir.file("angle.pgm")));
    }
}

TEST(center_area_command_line, options_set_the_axes_they_name) {
    // The blank pair casts no vote, so only the set-up lines matter. The steps checked below are
    // 1.5 / 99 = 0.0151515 for y, 2 / 10 = 0.2 for x and 0.5 / 4 = 0.125 for the area.
    const inputs in = inputs::blank(16, 16);
    // -a and -ax (any third character but 0) set area1, the last one given
    // holds; -x alone sets x_center1; a value may begin with "-".
    const program_result r = in.run({"-a", "0.5", "-a0", "0.1", "-ax", "0.6", "-na", "5", "-y0",
                                     "-0.5", "-x", "2", "-nx", "11"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("(y_center0,y_center1,ny_center,dy_center) = (-0.5,1,100,0.0151515)\n"
                         "(x_center0,x_center1,nx_center,dx_center) = (0,2,11,0.2)\n"
                         "(area0,area1,narea,darea) = (0.1,0.6,5,0.125)\n"),
              std::string::npos)
        << r.err;
}

TEST(center_area_run, prints_every_line_in_order) {
    // One strong pair, 6 rows apart in one column, both with the angle byte
    // 128: parallel normals, so the pair is counted but casts no vote.
    std::vector<std::uint8_t> angle(256, 128), magnitude(256, 0);
    // The index is row * 16 + column, so the two points lie in column 5 at rows 2 and 8. Their
    // value 40 passes the threshold 30, and every other pixel stays at 0.
    magnitude[2 * 16 + 5] = 40;
    magnitude[8 * 16 + 5] = 40;
    // The image to draw on, with a comment and maxgray 100: the result holds
    // its bytes under the normalised header.
    std::vector<std::uint8_t> pixels(256);
    // The remainder keeps each value between 0 and 99, within the maxgray of 100 declared in the
    // header below.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i % 100);
    // Building the raster from iterators keeps its zero bytes; the very first pixel is one, and a
    // C string would end there.
    const inputs in(16, 16, angle, magnitude,
                    "P5\n# drawn\n16 16\n100\n" + std::string(pixels.begin(), pixels.end()));

    const program_result r = in.run({"-e", "0", "-t", "30"});
    EXPECT_EQ(r.status, 0);
    // The "image:" line comes after "top twenty", so the picture to draw on is read only once the
    // votes have been listed.
    EXPECT_EQ(r.out,
              "ang: rows:16  cols:16\n"
              "mag: rows:16  cols:16\n"
              "top twenty\n"
              "image: rows:16  cols:16\n");
    // With no vote the "max score: " lines show cell 0 of each axis, half a
    // step below 0.
    EXPECT_EQ(r.err,
              "Edge threshold used: 30 number of edges: 0\n"
              "(y_center0,y_center1,ny_center,dy_center) = (0,1,100,0.010101)\n"
              "(x_center0,x_center1,nx_center,dx_center) = (0,1,100,0.010101)\n"
              "(area0,area1,narea,darea) = (0,1,100,0.010101)\n"
              "dx 0.0625 dy 0.0625\n"
              "     1\b\b\b\b\b\b"
              "Max counts in score: 0\n"
              "max score: X-COORD: -0.00505051\n"
              "max score: Y_COORD: -0.00505051\n"
              "max score: AREA_COORD: -0.00505051\n"
              "The number of local maxima: 0\n");
    EXPECT_EQ(read_file(in.dir.file("result.pgm")), pgm_bytes(16, 16, pixels));
    EXPECT_EQ(read_file(in.dir.file("angle.pgm")), pgm_bytes(16, 16, angle));
    EXPECT_EQ(read_file(in.dir.file("mag.pgm")), pgm_bytes(16, 16, magnitude));
}

TEST(center_area_run, an_axis_of_one_cell_runs_to_the_end) {
    const inputs in = inputs::blank(16, 16);
    const program_result r = in.run({"-na", "1"});
    EXPECT_EQ(r.status, 0);
    // The step divides by the cell count minus one, so a single cell gives 1 / 0, which floating
    // point prints as inf. The run still has to finish and write its result.
    EXPECT_NE(r.err.find("(area0,area1,narea,darea) = (0,1,1,inf)\n"), std::string::npos);
    EXPECT_NE(r.err.find("The number of local maxima: 0\n"), std::string::npos);
    EXPECT_TRUE(file_exists(in.dir.file("result.pgm")));
}

// The size cases stop at the grid, while the image and result cases fail only after voting and
// listing. The cell count case multiplies to 10000 * 10000 * 10000 = 10^12, far above 2147483647,
// although each size fits in an int.
TEST(center_area_run, fails_before_any_result_is_written) {
    struct failure_case {
        const char* name;
        std::vector<std::string> options;
        std::string result;
        std::string image;  // empty: the 16 x 16 blank image
        std::string message;
    };
    const std::string blank_raster(256, '\0');
    const failure_case cases[] = {
        {"area axis of no cells",
         {"-na", "0"},
         "result.pgm",
         "",
         "canny: error in vote grid of 100 x 100 x 0 cells: every size must be at least 1"},
        {"negative y axis",
         {"-ny", "-3"},
         "result.pgm",
         "",
         "canny: error in vote grid of -3 x 100 x 100 cells: every size must be at least 1"},
        {"cell count beyond 32 bits",
         {"-ny", "10000", "-nx", "10000", "-na", "10000"},
         "result.pgm",
         "",
         "canny: error in vote grid of 10000 x 10000 x 10000 cells: more than 2147483647 cells"},
        {"short image raster",
         {},
         "result.pgm",
         "P5\n16 16\n255\n" + blank_raster.substr(0, 10),
         "canny: error in short raster in image.pgm: 10 of 256 bytes"},
        {"image not a PGM",
         {},
         "result.pgm",
         "P2\n16 16\n255\n",
         "canny: error in fread_header: Not a raw PGM file"},
        {"result cannot be created",
         {},
         "no/such/folder/result.pgm",
         "",
         "canny: error in can't create no/such/folder/result.pgm: No such file or directory"},
        {"result on a full device",
         {},
         "/dev/full",
         "",
         "canny: error in can't write /dev/full: No space left on device"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new folder, so a result or a replaced image from one case cannot affect
        // the next.
        const inputs in = inputs::blank(16, 16);
        if (!c.image.empty())
            write_file(in.dir.file("image.pgm"), c.image);
        const program_result r = in.run(c.options, c.result);
        EXPECT_EQ(r.status, 255);
        // Set-up and score lines may come before the message, so only the last line is compared.
        EXPECT_EQ(last_line(r.err), c.message + "\n");
        EXPECT_FALSE(file_exists(in.dir.file("result.pgm")));
    }
}

// The angle file is read before the magnitude file. The first run gets past a good angle file to
// the short magnitude raster; in the second the magnitude file is still short, yet the missing
// angle file is the only thing reported.
TEST(center_area_run, refuses_a_missing_or_short_gradient_file) {
    const inputs in = inputs::blank(16, 16);
    write_file(in.dir.file("mag_in.pgm"), "P5\n16 16\n255\n" + std::string(200, '\0'));
    program_result r = in.run({});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(last_line(r.err), "canny: error in short raster in mag_in.pgm: 200 of 256 bytes\n");
    EXPECT_FALSE(file_exists(in.dir.file("result.pgm")));

    std::remove(in.dir.file("angle_in.pgm").c_str());
    r = in.run({});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "canny: error in can't open angle_in.pgm: No such file or directory\n");
}

// One entry of the "top twenty" listing. The fields follow the printed order, with y before x, and
// each value is paired with its cell index.
struct listed_record {
    double y, x, area;
    int iy, ix, ia, count;
};

// Reads entries only in the unbroken run of lines after "top twenty". A line such as "0.3(30)
// 0.31(31)  0.045(18)  57" fills all seven fields and is kept; the first line that does not, such
// as the "image:" line, ends the listing.
std::vector<listed_record> listing(const std::string& out) {
    std::vector<listed_record> records;
    std::istringstream lines(out);
    std::string line;
    bool in_listing = false;
    while (std::getline(lines, line)) {
        if (line == "top twenty") {
            in_listing = true;
            continue;
        }
        listed_record r{};
        if (in_listing && std::sscanf(line.c_str(), "%lf(%d)  %lf(%d)  %lf(%d)  %d", &r.y, &r.iy,
                                      &r.x, &r.ix, &r.area, &r.ia, &r.count) == 7)
            records.push_back(r);
        else
            in_listing = false;
    }
    return records;
}

// Two tilted ellipses of different sizes on a 128 x 128 pair, drawn in grey
// levels that are not 128 on a background of 30. The search box of 70 pixels
// pairs points across each ellipse.
constexpr int e2e_rows = 128, e2e_cols = 128;
const ellipse_shape e2e_shapes[] = {
    {40.0, 38.0, 20.0, 12.0, 0.3},
    {84.0, 86.0, 32.0, 22.0, -0.4},
};
// With -a1 0.25 the 100 area cells are 0.0025 wide, four times finer than by default. Both true
// areas stay inside the range: pi * 20 * 12 / 16384 = 0.046 and pi * 32 * 22 / 16384 = 0.135.
const std::vector<std::string> e2e_options = {"-e",   "0",   "-t", "100", "-a1",
                                              "0.25", "-Bw", "70", "-Bh", "70"};

inputs two_ellipses() {
    const gradient_images g = ellipse_gradients(e2e_rows, e2e_cols, e2e_shapes, 200);
    const int levels[] = {180, 90};
    return inputs(e2e_rows, e2e_cols, g.angle, g.magnitude,
                  pgm_bytes(e2e_rows, e2e_cols,
                            ellipse_image(e2e_rows, e2e_cols, e2e_shapes, levels, 30, 0)));
}

// Works on a copy, so e2e_options stays the same for the next test.
std::vector<std::string> with(std::vector<std::string> options,
                              const std::vector<std::string>& more) {
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

TEST(center_area_run, finds_the_centers_and_areas_of_two_ellipses) {
    const inputs in = two_ellipses();
    const program_result r = in.run(with(e2e_options, {"-d", "2"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<listed_record> records = listing(r.out);
    // This has to be an ASSERT, because taking the first two records below is undefined with fewer
    // than two.
    ASSERT_EQ(records.size(), 20u);

    // The two strongest cells, one per ellipse (in either order), lie within
    // about a cell of the true centre and two area cells (0.0025 each) of
    // the true area pi a b / (rows * cols).
    const std::string image = read_file(in.dir.file("image.pgm"));
    const std::string result = read_file(in.dir.file("result.pgm"));
    ASSERT_EQ(result.size(), image.size());
    // The raster is the last 128 * 128 = 16384 bytes of the file, so whatever comes before it is
    // the header.
    const std::size_t header_bytes = image.size() - e2e_rows * e2e_cols;
    EXPECT_EQ(result.substr(0, header_bytes), image.substr(0, header_bytes));
    // Reads one pixel of the result by row and column. The cast matters where char is signed: the
    // mark value 128 would otherwise compare as -128.
    const auto result_pixel = [&](int row, int col) {
        return static_cast<unsigned char>(
            result[header_bytes + static_cast<std::size_t>(row * e2e_cols + col)]);
    };

    for (const ellipse_shape& e : e2e_shapes) {
        const double x = e.cx / e2e_cols, y = e.cy / e2e_rows;
        const double area = std::numbers::pi * e.a * e.b / (e2e_rows * e2e_cols);
        SCOPED_TRACE(area);
        // Points into records, which must not change while it is in use. It stays null when
        // neither of the two strongest cells is within 0.015, one and a half cells, of this
        // centre.
        const listed_record* found = nullptr;
        for (const listed_record& rec : std::span(records).first(2))
            if (std::abs(rec.x - x) <= 0.015 && std::abs(rec.y - y) <= 0.015)
                found = &rec;
        ASSERT_NE(found, nullptr);
        EXPECT_NEAR(found->area, area, 0.005);

        // Its X sits at idx / 99 of the image, and its circle has about the
        // ellipse's area: a radius near sqrt(a b) pixels.
        const int mark_x = static_cast<int>(found->ix / 99.0 * e2e_cols);
        const int mark_y = static_cast<int>(found->iy / 99.0 * e2e_rows);
        EXPECT_EQ(result_pixel(mark_y, mark_x), 128);
        // Counts marked pixels within 2.5 pixels of the expected radius. For the smaller ellipse
        // that radius is sqrt(20 * 12) = 15.5, a circumference of about 97 pixels, so more than 80
        // means most of the circle was drawn. The X in the middle lies too far inside to be
        // counted.
        int on_circle = 0;
        for (int row = 0; row < e2e_rows; ++row)
            for (int col = 0; col < e2e_cols; ++col)
                if (std::abs(std::hypot(row - mark_y, col - mark_x) - std::sqrt(e.a * e.b)) <=
                        2.5 &&
                    result_pixel(row, col) == 128)
                    ++on_circle;
        EXPECT_GT(on_circle, 80);
    }
    // Only mark pixels change: two X marks and two circles of 201 points.
    int changed = 0;
    // The drawn grey levels avoid 128, so a mark shows up as a difference wherever it lands. The
    // limit checked at the end is 2 * (13 + 200) = 426; it is an upper bound because marks that
    // share a pixel count once.
    for (std::size_t p = header_bytes; p < image.size(); ++p)
        if (result[p] != image[p]) {
            EXPECT_EQ(static_cast<unsigned char>(result[p]), 128);
            ++changed;
        }
    EXPECT_LE(changed, 2 * (13 + 200));
}

// The listing keeps its 20 entries while the picture comes out unchanged, so -d governs the
// drawing and not the listing.
TEST(center_area_run, draws_nothing_with_d_0) {
    const inputs in = two_ellipses();
    const program_result r = in.run(with(e2e_options, {"-d", "0"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(r.out).size(), 20u);
    EXPECT_EQ(read_file(in.dir.file("result.pgm")), read_file(in.dir.file("image.pgm")));
}

}  // namespace
