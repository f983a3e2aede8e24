// Images without pixels (no columns, no rows, or neither) are valid: every
// program completes and writes every output with the size in its header and
// no raster. Under the sanitizers this also checks that no empty raster
// reaches fread or fwrite as a null pointer.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/cli/program_runs.h"

namespace {

std::string header(int rows, int cols) {
    return "P5\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
}

// What a run prints on standard output for an empty rows x cols pair and
// image: the size lines, the edge count of 0 (1% of no pixels), the centres
// list read, and empty listings.
std::string expected_out(const std::string& label, int rows, int cols) {
    const std::string size = "rows:" + std::to_string(rows) + "  cols:" + std::to_string(cols);
    const std::string pair = "ang: " + size + "\nmag: " + size + "\n";
    const std::map<std::string, std::string> out = {
        {"canny", header(rows, cols)},
        {"canny -p", header(rows, cols)},
        {"hough_center", pair + "nedges = 0    picsize=  0\ntop ten\nimage: " + size + "\n"},
        {"hough_area_orient",
         pair + "num_centers:1\nx:0.500000  y:0.500000\ntop ten\noutfile:core.pgm\n"},
        {"hough_center_area", pair + "top twenty\nimage: " + size + "\n"},
        {"find_ellipses", "cx\tcy\ta\tb\tangle_deg\tarea\tscore\tedge_votes\tcenter_votes\n"},
    };
    return out.at(label);
}

// The bytes of an output of an empty run: the empty raster's header, or for
// the outputs whose size is not the image's, their own contents.
std::string expected_file(const std::string& name, int rows, int cols) {
    if (name == "centers_out.txt")
        return "0\n";
    if (name == "core.pgm")  // the default 100 x 100 grid, without votes
        return header(100, 100) + std::string(10000, '\0');
    if (name == "overlay.ppm")
        return "P6\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
    return header(rows, cols);
}

TEST(empty_images, every_program_completes_and_writes_every_output) {
    const struct { int rows, cols; } sizes[] = {{7, 0}, {0, 7}, {0, 0}};
    for (const program_run& run : program_runs()) {
        // TIFF and WebP images have at least one pixel.
        if (run.program.empty() || run.inputs[0].name.find(".pgm") == std::string::npos)
            continue;
        for (const auto& s : sizes) {
            SCOPED_TRACE(run.label + ", " + std::to_string(s.cols) + " x " +
                         std::to_string(s.rows));
            scratch_dir dir;
            write_fixtures(dir, 1, 1);
            for (const char* name : {"image.pgm", "ang_in.pgm", "mag_in.pgm"})
                write_file(dir.file(name), header(s.rows, s.cols));
            const program_result r = run_in(run, dir, run.args);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, expected_out(run.label, s.rows, s.cols));
            for (const std::string& name : run.outputs)
                EXPECT_EQ(read_file(dir.file(name)), expected_file(name, s.rows, s.cols)) << name;
        }
    }
}

TEST(empty_images, an_image_to_mark_may_be_empty_or_marked_without_votes) {
    // The image to mark need not match the pair: marks that fall outside it
    // are not drawn, so an empty one comes back empty, and a pair without
    // pixels leaves the image as it was.
    for (const program_run& run : program_runs()) {
        if (run.program.empty() ||
            std::find(run.outputs.begin(), run.outputs.end(), "result.pgm") == run.outputs.end())
            continue;
        SCOPED_TRACE(run.label);
        scratch_dir dir;
        write_fixtures(dir, 48, 64);
        write_file(dir.file("image.pgm"), header(0, 0));
        program_result r = run_in(run, dir, run.args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Peaks were found, so marks were placed.
        const std::size_t title_end = r.out.find('\n', r.out.find("top t"));
        ASSERT_NE(title_end, std::string::npos);
        EXPECT_NE(r.out.compare(title_end + 1, 6, "image:"), 0) << r.out;
        EXPECT_EQ(read_file(dir.file("result.pgm")), header(0, 0));

        write_fixtures(dir, 48, 64);
        const std::string image = read_file(dir.file("image.pgm"));
        for (const char* name : {"ang_in.pgm", "mag_in.pgm"})
            write_file(dir.file(name), header(0, 9));
        r = run_in(run, dir, run.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(dir.file("result.pgm")), image);
    }
}

}  // namespace
