// Runs the built make_scenes and checks the files it writes and its errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scenes/random_scene.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

namespace {

// The macro has to be defined when this test is compiled, as the path of the program to run.
const std::string make_scenes = MAKE_SCENES_PATH;

TEST(make_scenes_program, writes_each_image_beside_its_truth) {
    scratch_dir dir;
    // The output folder isn't created here, and the seed 3 matches the make_scene call below, so
    // program and library must produce identical bytes.
    const program_result r = run_program(make_scenes, {"colour", dir.file("out"), "3"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    for (int i = 0; i < scene_set_size("colour"); ++i) {
        // The literal 0 before the index gives two digits only while the set has at most ten
        // images.
        const std::string stem = dir.file("out/colour_0" + std::to_string(i));
        const scene_image expected = make_scene("colour", i, 3);
        EXPECT_EQ(read_file(stem + ".ppm"), image_file_bytes(expected));
        EXPECT_EQ(read_file(stem + ".truth.tsv"), truth_table(expected));
    }
    // Six images are numbered 00 to 05, so a file 06 would mean one too many.
    EXPECT_FALSE(file_exists(dir.file("out/colour_06.ppm")));
}

TEST(make_scenes_program, lists_the_sets) {
    scratch_dir dir;
    const program_result r = run_program(make_scenes, {"list"}, dir.path());
    EXPECT_EQ(r.status, 0);
    // Each line is a set's name, a tab and its number of images, in a fixed order.
    EXPECT_EQ(r.out,
              "clear\t30\nnoisy\t24\noutline\t24\ncrowded\t24\nlarge\t12\nnegatives\t14\n"
              "colour\t6\n");
}

// Status 2 means the command line was refused, status 1 that the work itself failed.
TEST(make_scenes_program, refuses_bad_command_lines_and_unwritable_folders) {
    scratch_dir dir;
    write_file(dir.file("plain_file"), "x");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {"unknown set",
         {"nope", dir.file("o")},
         2,
         "make_scenes: unknown set 'nope' (make_scenes list shows the sets)\n"},
        {"seed with junk",
         {"clear", dir.file("o"), "12x"},
         2,
         "make_scenes: the seed '12x' is not a decimal from 0 to 2^64 - 1\n"},
        {"negative seed",
         {"clear", dir.file("o"), "-1"},
         2,
         "make_scenes: the seed '-1' is not a decimal from 0 to 2^64 - 1\n"},
        {"no folder",
         {"clear"},
         2,
         "usage: make_scenes SET OUTDIR [SEED]\n       make_scenes all OUTDIR [SEED]\n"
         "       make_scenes list\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const program_result r = run_program(make_scenes, c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // A refused command line must leave no trace, so the output folder may not exist
        // afterwards.
        EXPECT_FALSE(std::filesystem::exists(dir.file("o")));
    }
    // A regular file stands where a parent folder is needed, so creating sub beneath it must fail.
    const program_result r =
        run_program(make_scenes, {"negatives", dir.file("plain_file/sub")}, dir.path());
    EXPECT_EQ(r.status, 1);
    // Searching backwards from position 0 tests for a prefix; the reason after the colon is left
    // open because its wording may vary between systems.
    EXPECT_EQ(r.err.rfind("make_scenes: can't create " + dir.file("plain_file/sub") + ": ", 0), 0u)
        << r.err;
}

}  // namespace
