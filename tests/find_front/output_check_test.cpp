/*
 * Checks the two questions asked about an overlay path before anything is written: whether it
 * would overwrite an input image, and whether it could be written at all. Both answer with a
 * message, or an empty string when nothing stands in the way. Real files in a scratch directory
 * back the cases.
 */
#include "find_front/output_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

TEST(overlay_clash, names_the_input_the_overlay_would_overwrite) {
    const scratch_dir dir;
    for (const char* name : {"a.pgm", "b.png", "other.ppm"})
        write_file(dir.file(name), name);
    // The input is named through a link, so its path differs from the overlay's although both
    // reach b.png. Comparing names alone would miss the clash.
    std::filesystem::create_symlink(dir.file("b.png"), dir.file("to_b.png"));
    const std::vector<std::string> inputs = {dir.file("a.pgm"), dir.file("to_b.png")};
    EXPECT_EQ(finder::overlay_clash(dir.file("b.png"), inputs),
              dir.file("b.png") + ": the overlay would overwrite the input image " +
                  dir.file("to_b.png"));
    // A new file, another file, or no overlay at all clash with nothing.
    for (const std::string& free : {dir.file("new.ppm"), dir.file("other.ppm"), std::string()})
        EXPECT_EQ(finder::overlay_clash(free, inputs), "") << free;
}

TEST(overlay_unwritable, says_what_writing_would_say_before_the_run) {
    const scratch_dir dir;
    write_file(dir.file("plain"), "a file");
    std::filesystem::create_directory(dir.file("folder"));
    const struct {
        std::string overlay;
        std::string reason;  // "" where the overlay can be tried
    } cases[] = {
        {dir.file("folder"), "Is a directory"},
        {dir.file("missing/x.ppm"), "No such file or directory"},
        {dir.file("plain/x.ppm"), "Not a directory"},
        {dir.file("folder/new.png"), ""},
        {dir.file("plain"), ""},
    };
    // An existing plain file passes, as does a new name in an existing folder.
    for (const auto& c : cases)
        EXPECT_EQ(finder::overlay_unwritable(c.overlay),
                  c.reason.empty() ? "" : c.overlay + ": " + c.reason);
}

}  // namespace
