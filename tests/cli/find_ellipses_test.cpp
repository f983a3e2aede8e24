// The whole find_ellipses program: its table, JSON, overlay, progress
// lines and refusals, on small generated images; TIFF and WebP files;
// several images in one run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "image_io/image_io.h"
#include "scenes/synthetic.h"
#include "tests/support/image_writers.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

// PROGRAM_PATH is a macro that must expand to a string literal with the path of the executable.
// The tests start that executable through run_program, so they check what a user sees: exit
// status, the text of both output streams and the files written.
const std::string program = PROGRAM_PATH;

// Each entry is centre x, centre y, semi-axis a, semi-axis b and tilt in radians; the table test
// turns 0.5 into about 28.65 degrees and -1.0 into about -57.3. The larger ellipse must stay
// first, because that test compares shapes[i] with table row i + 1, and the table is sorted
// strongest first.
const ellipse_shape shapes[] = {{60.0, 50.0, 30.0, 18.0, 0.5}, {150.0, 110.0, 20.0, 14.0, -1.0}};

// GoogleTest builds a new fixture object for each test, so each starts with its own scratch folder
// holding just scene.pgm. Files that one test writes can't be relied on by another.
class find_ellipses_program : public testing::Test {
protected:
    void SetUp() override {
        // One grey level per entry of shapes, in the same order. Adding a shape means adding a
        // level here, and the row counts expected below change too.
        const int levels[] = {200, 40};
        // Sizes are passed rows first, so this is an image 200 wide and 160 high; the PPM header
        // checked in the overlay test has them the other way round, as "200 160".
        write_file(dir.file("scene.pgm"),
                   pgm_bytes(160, 200, ellipse_image(160, 200, shapes, levels, 120, 4)));
    }
    // The scratch folder is the program's working folder. Arguments can therefore be bare file
    // names, and the expected messages can quote these names without any temporary path.
    program_result run(const std::vector<std::string>& args) {
        return run_program(program, args, dir.path());
    }

    scratch_dir dir;
};

// Splits a table into rows of cells, the header included, so two ellipses give three rows. The
// newline that ends the last line adds no row, and empty text gives none. An empty cell at the end
// of a line is dropped, because getline finds nothing after the last tab; the check for 9 cells
// would then see 8.
std::vector<std::vector<std::string>> tsv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        std::string cell;
        while (std::getline(fields, cell, '\t'))
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

TEST_F(find_ellipses_program, prints_a_table_of_the_ellipses_strongest_first) {
    // Without -q the progress lines would go to standard error, and the check for empty error text
    // would fail.
    const program_result r = run({"-q", "scene.pgm"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto rows = tsv_rows(r.out);
    // This has to be an ASSERT: the code below indexes rows[0] to rows[2].
    ASSERT_EQ(rows.size(), 3u) << r.out;
    // The loop below reads cells by position, so this order of names is also what gives row[0] to
    // row[6] their meaning.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"cx", "cy", "a", "b", "angle_deg", "area", "score",
                                                 "edge_votes", "center_votes"}));
    // The larger ellipse has the longer supported perimeter and comes first.
    for (std::size_t i = 0; i < 2; ++i) {
        const ellipse_shape& e = shapes[i];
        const auto& row = rows[i + 1];
        ASSERT_EQ(row.size(), 9u);
        SCOPED_TRACE(r.out);
        EXPECT_NEAR(std::stod(row[0]), e.cx, 0.3);
        EXPECT_NEAR(std::stod(row[1]), e.cy, 0.3);
        EXPECT_NEAR(std::stod(row[2]), e.a, 0.5);
        EXPECT_NEAR(std::stod(row[3]), e.b, 0.5);
        EXPECT_NEAR(std::stod(row[4]), e.tilt * 180.0 / std::numbers::pi, 2.0);
        // The area is compared with the printed axes, not with the shape's. Each axis may be off
        // by 0.5, which alone could move the area by about 28 (pi * 18 * 0.5), far beyond the 0.01
        // allowed here. It also means the axes must be printed finely enough: for the first
        // ellipse, a changed by 0.001 shifts pi * a * b by about 0.057.
        EXPECT_NEAR(std::stod(row[5]), std::numbers::pi * std::stod(row[2]) * std::stod(row[3]),
                    0.01);
        EXPECT_GT(std::stod(row[6]), 0.8);
        EXPECT_LE(std::stod(row[6]), 1.0);
    }
}

TEST_F(find_ellipses_program, prints_json_and_progress_lines_when_asked) {
    const program_result r = run({"--json", "scene.pgm"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.front(), '[');
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "]\n");
    // The closing quote and colon are part of each key, so the search for "a" doesn't also count
    // "area" or "angle_deg". Each key must occur once per ellipse, hence twice in all.
    for (const char* key :
         {"\"cx\": ", "\"cy\": ", "\"a\": ", "\"b\": ", "\"angle_deg\": ", "\"area\": ",
          "\"score\": ", "\"edge_votes\": ", "\"center_votes\": "}) {
        std::size_t n = 0;
        for (std::size_t at = r.out.find(key); at != std::string::npos;
             at = r.out.find(key, at + 1))
            ++n;
        EXPECT_EQ(n, 2u) << key;
    }
    // One line per stage on standard error, each naming the program.
    std::istringstream err(r.err);
    std::string line;
    int lines = 0;
    while (std::getline(err, line)) {
        // rfind with position 0 can match only at the very start, so this tests for a prefix; the
        // other tests use the same form.
        EXPECT_EQ(line.rfind("find_ellipses: ", 0), 0u) << line;
        ++lines;
    }
    // Without a lower bound the loop above would also pass on empty error output.
    EXPECT_GE(lines, 2);
    // At a threshold of 1 no ellipse of the scene is left, and the output must still be a valid
    // JSON array, not empty text.
    EXPECT_EQ(run({"-q", "--json", "-n", "1", "--min-score", "1", "scene.pgm"}).out, "[]\n");
}

TEST_F(find_ellipses_program, says_when_the_guess_budget_leaves_guesses_unfitted) {
    // The run without a budget is the reference for the ample budget at the end.
    const program_result all = run({"-q", "scene.pgm"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    // One guess: the strongest ellipse at most, and a warning even under -q.
    const program_result one = run({"-q", "--max-guesses", "1", "scene.pgm"});
    ASSERT_EQ(one.status, 0) << one.err;
    // At most the header and one ellipse; a header alone is accepted too, as the single guess need
    // not lead to a reported ellipse.
    EXPECT_LE(tsv_rows(one.out).size(), 2u);
    // The comparison stops before the total number of guesses, which depends on the detector's
    // details and would make the test brittle.
    EXPECT_EQ(one.err.rfind("find_ellipses: warning: only the 1 guesses of most evidence of ", 0),
              0u)
        << one.err;
    EXPECT_EQ(std::count(one.err.begin(), one.err.end(), '\n'), 1);
    // A budget that is not reached changes nothing and says nothing.
    const program_result ample = run({"-q", "--max-guesses", "100000", "scene.pgm"});
    EXPECT_EQ(ample.out, all.out);
    EXPECT_EQ(ample.err, "");
}

// The run on one thread is the reference, and both streams must match it byte for byte. As -q is
// not given, the progress lines are compared as well, so they can't contain timings or the number
// of threads without failing here.
TEST_F(find_ellipses_program, prints_the_same_table_for_any_number_of_threads) {
    const program_result one = run({"-j", "1", "scene.pgm"});
    ASSERT_EQ(one.status, 0) << one.err;
    // Makes sure the reference holds at least one ellipse, since tables with only a header would
    // agree trivially.
    EXPECT_GE(tsv_rows(one.out).size(), 2u);
    for (const char* n : {"2", "5", "16"}) {
        const program_result many = run({"--threads", n, "scene.pgm"});
        EXPECT_EQ(many.out, one.out) << n;
        EXPECT_EQ(many.err, one.err) << n;
    }
}

TEST_F(find_ellipses_program, writes_the_overlay_as_ppm_or_png) {
    ASSERT_EQ(run({"-q", "-o", "over.ppm", "scene.pgm"}).status, 0);
    const std::string ppm = read_file(dir.file("over.ppm"));
    ASSERT_EQ(ppm.rfind("P6\n200 160\n255\n", 0), 0u);
    // Three bytes a pixel after a header of 15 bytes: 200 * 160 * 3 + 15 = 96015. A truncated file
    // or extra trailing bytes would both fail.
    EXPECT_EQ(ppm.size(), std::string("P6\n200 160\n255\n").size() + 200 * 160 * 3);
    ASSERT_EQ(run({"-q", "--output=over.png", "scene.pgm"}).status, 0);
    // The eight bytes of the PNG signature. Only the file name's ending differs in kind from the
    // run before, so it is what selects the format.
    EXPECT_EQ(read_file(dir.file("over.png")).substr(0, 8), std::string("\x89PNG\r\n\x1a\n"));
    // Nothing else is written to the current folder.
    EXPECT_EQ(run({"-q", "scene.pgm"}).status, 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no specified order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"over.png", "over.ppm", "scene.pgm"}));
}

TEST_F(find_ellipses_program, handles_empty_and_tiny_images) {
    for (const std::string name : {"e00.pgm", "e05.pgm", "e50.pgm", "one.pgm"}) {
        // Of the names with digits, e05 has 5 rows and no columns, e50 no rows and 5 columns, and
        // e00 neither. Their pixel count is 0, so these files have no pixel data; one.pgm has a
        // single pixel.
        const int rows = name == "e05.pgm" ? 5 : name == "one.pgm" ? 1 : 0;
        const int cols = name == "e50.pgm" ? 5 : name == "one.pgm" ? 1 : 0;
        write_file(dir.file(name),
                   pgm_bytes(rows, cols,
                             std::vector<std::uint8_t>(static_cast<std::size_t>(rows * cols), 7)));
        // An overlay is requested as well, so drawing and writing an image without pixels must
        // also succeed. Its contents are not checked.
        const program_result r = run({"-q", "-o", "out.ppm", name});
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.out, "cx\tcy\ta\tb\tangle_deg\tarea\tscore\tedge_votes\tcenter_votes\n")
            << name;
    }
}

TEST_F(find_ellipses_program, refuses_with_one_line_and_a_status) {
    write_file(dir.file("junk.pgm"), "this is no image\n");
    // A command line without its -q, the exit status and the complete error text. In this table
    // status 1 goes with files that can't be read or written, and status 2 with a command line
    // that is wrong in itself.
    struct refusal {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    // The two bad sigmas take different paths: 'one' does not parse as a number, while 1e51 does
    // and is then out of range. The last entry has two faults, a bad threshold and a missing file,
    // and its expected status 2 shows which is found first.
    const refusal cases[] = {
        {{"missing.png"}, 1, "find_ellipses: missing.png: No such file or directory\n"},
        {{"junk.pgm"},
         1,
         "find_ellipses: junk.pgm: not a PGM, PPM, PAM, PNG, JPEG, TIFF or WebP image\n"},
        {{"--sigma", "one", "scene.pgm"},
         2,
         "find_ellipses: option --sigma: 'one' is not a number\n"},
        {{"--min-score", "1.5", "scene.pgm"},
         2,
         "find_ellipses: the score threshold must lie in 0 to 1\n"},
        {{"--sigma", "1e51", "scene.pgm"},
         2,
         "find_ellipses: the edge detector's sigma must be a number from 0 to 50\n"},
        {{"--max-guesses", "-1", "scene.pgm"},
         2,
         "find_ellipses: option --max-guesses: '-1' is below 0 (leave the option out for every "
         "guess)\n"},
        {{"-j", "0", "scene.pgm"},
         2,
         "find_ellipses: option -j: '0' is not from 1 to 1024 (leave the option out for one a "
         "processor)\n"},
        {{"--threads", "1025", "scene.pgm"},
         2,
         "find_ellipses: option --threads: '1025' is not from 1 to 1024 (leave the option out "
         "for one a processor)\n"},
        {{}, 2, "find_ellipses: no image given (try --help)\n"},
        {{"-o", "no/such/folder/x.ppm", "scene.pgm"},
         1,
         "find_ellipses: no/such/folder/x.ppm: No such file or directory\n"},
        // Control characters in names and values are shown escaped, so the
        // message stays one line.
        {{"two\nlines.png"}, 1, "find_ellipses: two\\nlines.png: No such file or directory\n"},
        {{"--sigma", "1\n2", "scene.pgm"},
         2,
         "find_ellipses: option --sigma: '1\\n2' is not a number\n"},
        {{"--max-size", "5", "scene.pgm"},
         2,
         "find_ellipses: --max-size 5 lies below the smallest size, 8 by default (--min-size)\n"},
        // Settings are checked before any image is read.
        {{"--min-score", "2", "missing.png"},
         2,
         "find_ellipses: the score threshold must lie in 0 to 1\n"},
    };
    for (const refusal& c : cases) {
        std::vector<std::string> args = c.args;
        // Keeps progress lines out, so that the whole of standard error can be compared with the
        // one message.
        args.insert(args.begin(), "-q");
        const program_result r = run(args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_EQ(r.err, c.message);
    }
}

TEST_F(find_ellipses_program, refuses_an_overlay_that_would_overwrite_an_input_or_cannot_be_made) {
    // Besides trying a normal overlay, this makes scene.png, which the cases below need as an
    // input image and as the target of the link.
    ASSERT_EQ(run({"-q", "-o", "scene.png", "scene.pgm"}).status, 0);
    // A relative link target is resolved from the link's own folder, so the bare name is right
    // here. The hard link below needs full paths, as it is made by the test process, whose working
    // folder is not the scratch folder.
    std::filesystem::create_symlink("scene.png", dir.file("link.png"));
    std::filesystem::create_hard_link(dir.file("scene.pgm"), dir.file("hard.pgm"));
    write_file(dir.file("table.tsv"), "");
    std::filesystem::create_directory(dir.file("folder"));
    // Copies of the inputs, compared at the end to show that no refused run touched them.
    const std::string scene_pgm = read_file(dir.file("scene.pgm"));
    const std::string scene_png = read_file(dir.file("scene.png"));
    // Descriptor fd opened on a file of the folder, in the child.
    const auto open_as = [&](int fd, const std::string& name, int flags) -> child_setup {
        const std::string path = dir.file(name);
        return [fd, path, flags] {
            // The flags given below include neither O_CREAT nor O_TRUNC, so the file must already
            // exist; that is why table.tsv is created empty above.
            const int opened = ::open(path.c_str(), flags);
            ::dup2(opened, fd);
            ::close(opened);
        };
    };
    // The setup is left empty where no stream has to be redirected. The line lacks the program's
    // name and the final newline, which the loop adds.
    struct clash {
        std::vector<std::string> args;
        child_setup setup;
        std::string line;
    };
    const std::string would = ": the overlay would overwrite ";
    // Comparing names would not be enough to pass these cases. A symbolic link is used once as the
    // overlay and once as the input, a hard link shares only the file itself, and for redirected
    // standard input or output there is no name on the command line to compare.
    const clash cases[] = {
        {{"-o", "scene.pgm", "scene.pgm"}, {}, "scene.pgm" + would + "the input image scene.pgm"},
        {{"-o", "scene.png", "scene.png"}, {}, "scene.png" + would + "the input image scene.png"},
        {{"-o", "link.png", "scene.png"}, {}, "link.png" + would + "the input image scene.png"},
        {{"-o", "scene.png", "link.png"}, {}, "scene.png" + would + "the input image link.png"},
        {{"-o", "hard.pgm", "scene.pgm"}, {}, "hard.pgm" + would + "the input image scene.pgm"},
        {{"-o", "scene.pgm", "-"},
         open_as(0, "scene.pgm", O_RDONLY),
         "scene.pgm" + would + "the input image on standard input"},
        {{"-o", "table.tsv", "scene.pgm"},
         open_as(1, "table.tsv", O_WRONLY),
         "table.tsv" + would + "standard output, where the table goes"},
        // An overlay that cannot be made is told before the run, not after
        // its table.
        {{"-o", "folder", "scene.pgm"}, {}, "folder: Is a directory"},
    };
    for (const clash& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-q");
        const program_result r = run_program(program, args, dir.path(), "", true, "", c.setup);
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_EQ(r.err, "find_ellipses: " + c.line + "\n");
        // No table may be printed before the refusal. In the case with redirected standard output
        // this says nothing, since a table would land in table.tsv; the last check of the test
        // covers that.
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(read_file(dir.file("scene.pgm")), scene_pgm);
    EXPECT_EQ(read_file(dir.file("scene.png")), scene_png);
    EXPECT_EQ(read_file(dir.file("table.tsv")), "");
}

TEST_F(find_ellipses_program, reads_standard_input_and_prints_its_usage) {
    // The name - stands for standard input, and the fourth argument is the text fed to it. The
    // same scene must again give the header and two ellipses.
    const program_result r =
        run_program(program, {"-q", "-"}, dir.path(), read_file(dir.file("scene.pgm")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tsv_rows(r.out).size(), 3u);
    const program_result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: find_ellipses [options] IMAGE...\n", 0), 0u);
    // The usage text or the version lost on a full device is a failure.
    for (const char* option : {"--help", "--version"}) {
        // Writing to the Linux device /dev/full fails with "No space left on device". With
        // buffered output the error may appear only when the buffer is flushed, so a program that
        // checks just its print calls could still exit with 0.
        const program_result full = run_program(program, {option}, dir.path(), "", true, "", [] {
            const int fd = ::open("/dev/full", O_WRONLY);
            ::dup2(fd, 1);
            ::close(fd);
        });
        EXPECT_EQ(full.status, 1) << option;
        EXPECT_EQ(full.err,
                  "find_ellipses: can't write standard output: No space left on device\n");
    }
}

// The bundled sample as a 16-bit tiled TIFF (each grey v stored as v * 257,
// which scales back to v) and as a lossless WebP: the sample's own table.
TEST_F(find_ellipses_program, reads_the_sample_as_tiff_and_webp_with_its_table) {
    const grey_image sample = read_grey(SAMPLE_PATH);
    tiff_layout layout;
    layout.rows = sample.rows;
    layout.cols = sample.cols;
    layout.bits = 16;
    layout.tiled = true;
    layout.compression = 8;  // deflate
    // For example, a grey of 200 is stored as 200 * 257 = 51400, whose high byte is 200 again. The
    // scaling must be exact, since the tables are compared as text below.
    write_file(dir.file("sample.tif"), tiff_bytes(layout, widened(sample.pixels)));
    std::vector<std::uint8_t> rgb;
    // Three equal channels make each pixel grey. The table can match only if the program turns
    // such a colour back into the same v.
    for (const std::uint8_t v : sample.pixels)
        rgb.insert(rgb.end(), {v, v, v});
    write_file(dir.file("sample.webp"), webp_lossless(sample.rows, sample.cols, rgb));
    // The program runs in the scratch folder, while read_grey above runs in the test's own, so
    // SAMPLE_PATH has to be valid from both; an absolute path is.
    const program_result pgm = run({"-q", SAMPLE_PATH});
    ASSERT_EQ(pgm.status, 0) << pgm.err;
    EXPECT_EQ(tsv_rows(pgm.out).size(), 6u);  // the header and the sample's five ellipses
    for (const char* name : {"sample.tif", "sample.webp"}) {
        const program_result r = run({"-q", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, pgm.out) << name;
    }
    // A TIFF of several pages: its first, and a line saying so.
    layout.pages = 2;
    write_file(dir.file("pages.tif"), tiff_bytes(layout, widened(sample.pixels)));
    const program_result pages = run({"-q", "pages.tif"});
    EXPECT_EQ(pages.status, 0);
    EXPECT_EQ(pages.out, pgm.out);
    // The notice appears although -q is given, and it leaves the status at 0.
    EXPECT_EQ(pages.err, "find_ellipses: pages.tif: a TIFF of 2 pages; the first is read\n");
}

TEST_F(find_ellipses_program, runs_on_several_images_naming_each_row_and_each_failure) {
    const ellipse_shape one[] = {{40.0, 30.0, 18.0, 11.0, 0.2}};
    const int level[] = {180};
    write_file(dir.file("one.pgm"), pgm_bytes(64, 80, ellipse_image(64, 80, one, level, 60, 3)));
    // The header promises 4 * 4 = 16 bytes of pixels, but only two follow.
    write_file(dir.file("broken.pgm"), "P5\n4 4\n255\nab");
    // The table of each image run alone; the expected output of the joint run is put together from
    // these.
    const std::string alone_scene = run({"-q", "scene.pgm"}).out;
    const std::string alone_one = run({"-q", "one.pgm"}).out;
    // The two failing images stand between the good ones, so one.pgm gets its row only if the run
    // carries on after a failure.
    const program_result r = run({"-q", "scene.pgm", "broken.pgm", "missing.png", "one.pgm"});
    // Each failure one line naming its image; the others' rows all there.
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> err_lines = [&] {
        std::vector<std::string> lines;
        std::istringstream in(r.err);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }();
    // An ASSERT, because both lines are indexed next. Their order also shows that failures are
    // reported in the order of the arguments.
    ASSERT_EQ(err_lines.size(), 2u) << r.err;
    EXPECT_EQ(err_lines[0].rfind("find_ellipses: broken.pgm: ", 0), 0u);
    EXPECT_EQ(err_lines[1], "find_ellipses: missing.png: No such file or directory");
    // The first column names the image; the rest is each image's own table.
    std::string expected = "image\t" + alone_scene.substr(0, alone_scene.find('\n') + 1);
    for (const auto& [name, alone] : {std::pair{std::string("scene.pgm"), alone_scene},
                                      std::pair{std::string("one.pgm"), alone_one}}) {
        // Skips the header of the image's own table; each remaining row gets the image's name and
        // a tab in front.
        std::istringstream rows(alone.substr(alone.find('\n') + 1));
        for (std::string row; std::getline(rows, row);)
            expected += name + "\t" + row + "\n";
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(tsv_rows(r.out).size(), 4u);  // the header, two rows of scene.pgm, one of one.pgm

    // --no-header: the rows alone; with one image the columns as before.
    EXPECT_EQ(run({"-q", "--no-header", "scene.pgm", "one.pgm"}).out,
              expected.substr(expected.find('\n') + 1));
    EXPECT_EQ(run({"-q", "--no-header", "scene.pgm"}).out,
              alone_scene.substr(alone_scene.find('\n') + 1));
    // Progress lines name their image when there are several.
    const program_result loud = run({"scene.pgm", "one.pgm"});
    // The newline at the front of the pattern requires the name to begin a line, and that line to
    // come after another one.
    EXPECT_NE(loud.err.find("\nfind_ellipses: one.pgm: "), std::string::npos) << loud.err;
}

TEST_F(find_ellipses_program, writes_an_overlay_per_image_into_a_folder) {
    // The same bytes under a second name, so both overlays must equal the one from the single run
    // byte for byte.
    write_file(dir.file("copy.pgm"), read_file(dir.file("scene.pgm")));
    ASSERT_EQ(run({"-q", "-o", "single.png", "scene.pgm"}).status, 0);
    // With several images -o names a folder, which the program has to create here. Each overlay is
    // called after its image with .png added, so scene.pgm gives scene.pgm.png.
    const program_result r = run({"-q", "-o", "overlays", "scene.pgm", "copy.pgm"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"overlays/scene.pgm.png", "overlays/copy.pgm.png"})
        EXPECT_EQ(read_file(dir.file(name)), read_file(dir.file("single.png"))) << name;

    // Refused before anything is written: two images of one file name, and
    // a file where the folder should be.
    std::filesystem::create_directory(dir.file("sub"));
    // Only the last part of a path goes into the overlay's name, so sub/scene.pgm collides with
    // scene.pgm.
    write_file(dir.file("sub/scene.pgm"), read_file(dir.file("scene.pgm")));
    const program_result same = run({"-q", "-o", "clash", "scene.pgm", "sub/scene.pgm"});
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(same.err, "find_ellipses: 'scene.pgm' and 'sub/scene.pgm' would both write the "
                        "overlay clash/scene.pgm.png\n");
    // The collision has to be found before the folder is made, not when the second overlay is
    // written.
    EXPECT_FALSE(std::filesystem::exists(dir.file("clash")));
    EXPECT_EQ(same.out, "");
    // single.png is left from the first run of this test and is an ordinary file, so it can't
    // serve as the folder.
    const program_result file = run({"-q", "-o", "single.png", "scene.pgm", "copy.pgm"});
    EXPECT_EQ(file.status, 2);
    EXPECT_EQ(file.err,
              "find_ellipses: -o single.png: with several images -o names a folder, not a file\n");
}

TEST_F(find_ellipses_program, draws_a_colour_image_in_its_own_colours) {
    // Blue-green ground, an orange ellipse: the overlay keeps both colours
    // away from what it draws.
    const int rows = 120, cols = 160;
    std::string ppm = "P6\n160 120\n255\n";
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // Places the pixel relative to an ellipse centred at column 80, row 62, with semi-axes
            // of 45 and 30; u * u + v * v is 1 on its edge.
            const double u = (c - 80.0) / 45.0, v = (r - 62.0) / 30.0;
            const bool in = u * u + v * v <= 1.0;
            ppm += in ? std::string("\xf0\x90\x20", 3) : std::string("\x20\x70\xa0", 3);
        }
    write_file(dir.file("colour.ppm"), ppm);
    const program_result r = run({"-q", "-o", "over.ppm", "colour.ppm"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(tsv_rows(r.out).size(), 2u) << r.out;
    const std::string over = read_file(dir.file("over.ppm"));
    // Equal sizes are needed before the two files are compared at the same offsets.
    ASSERT_EQ(over.size(), ppm.size());
    const std::size_t header = std::string("P6\n160 120\n255\n").size();
    // The ground in a corner, the ellipse's inside at its centre.
    for (const auto& [r0, c0] : {std::pair{110, 5}, std::pair{62, 80}}) {
        // Byte offset of a pixel stored row by row: row 110, column 5 is at 15 + (110 * 160 + 5) *
        // 3 = 52830. The second point is the ellipse's centre, so the overlay may not draw a mark
        // or label over it.
        const std::size_t at = header + (static_cast<std::size_t>(r0) * cols + c0) * 3;
        EXPECT_EQ(over.substr(at, 3), ppm.substr(at, 3)) << r0 << ", " << c0;
    }
    // Pixels that changed are few: the line and the label.
    int changed = 0;
    // Steps a whole pixel at a time, so a pixel counts once however many of its channels differ.
    for (std::size_t i = header; i < over.size(); i += 3)
        changed += over.compare(i, 3, ppm, i, 3) != 0;
    // The ellipse's perimeter is about 240 pixels, so more than 200 changes fit a line drawn
    // around it. The upper bound, 120 * 160 / 8 = 2400, would be exceeded if the whole image were
    // turned grey or the ellipse filled.
    EXPECT_GT(changed, 200);
    EXPECT_LT(changed, rows * cols / 8);
}

}  // namespace
