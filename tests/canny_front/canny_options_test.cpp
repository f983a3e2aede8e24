// canny's option scanner without the file system: a recording opener stands
// in for fopen. The messages and exit statuses of whole runs are checked by
// the program's own tests; here, which files are opened, in which order,
// and what a fault stops.

#include "canny_front/canny_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records each open; "missing" cannot be opened, "folder" is a directory,
// every other name opens /dev/null.
struct recording_opener {
    std::vector<std::string> opened;  // "<mode> <name>"

    file_opener opener() {
        return [this](const std::string& name, const char* mode) -> std::FILE* {
            opened.push_back(std::string(mode) + " " + name);
            if (name == "missing")
                return nullptr;
            return std::fopen(name == "folder" ? "/" : "/dev/null", mode);
        };
    }
};

canny_parse scan(const std::vector<const char*>& args, recording_opener& files) {
    std::vector<const char*> argv = {"canny"};
    argv.insert(argv.end(), args.begin(), args.end());
    return scan_canny_options(static_cast<int>(argv.size()), argv.data(), files.opener());
}

TEST(scan_canny_options, opens_files_in_command_line_order_and_stops_at_the_first_fault) {
    const struct {
        const char* name;
        std::vector<const char*> args;
        std::vector<std::string> opened;
        int status;
        std::string message;
    } cases[] = {
        {"all good", {"-s", " s.pgm x", "-d", "2", "-o", "o.pgm"}, {"wb s.pgm", "wb o.pgm"}, 0, ""},
        {"-p after -s opens nothing more",
         {"-s", "s.pgm", "-p", "a", "b"},
         {"wb s.pgm"},
         2,
         "canny: -p flag incompatible with -s and -o flags\n"},
        {"a bad threshold before a file",
         {"-h", "300", "-s", "s.pgm"},
         {},
         2,
         "canny: upper threshold out of range\n"},
        {"a missing strength file stops before the orientation file",
         {"-p", "missing", "o.pgm"},
         {"rb missing"},
         2,
         "canny: can't open missing\n"},
        {"a directory is no predigested file",
         {"-p", "s.pgm", "folder"},
         {"rb s.pgm", "rb folder"},
         2,
         "canny: can't open folder\n"},
        {"an output that cannot be created",
         {"-s", "missing"},
         {"wb missing"},
         2,
         "canny: can't open missing\n"},
        // The letter is copied as it stands, even the NUL of a lone "-".
        {"a lone dash", {"-"}, {}, 1, std::string("canny: unknown option -\0\n", 25)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recording_opener files;
        const canny_parse p = scan(c.args, files);
        EXPECT_EQ(files.opened, c.opened);
        EXPECT_EQ(p.status, c.status);
        EXPECT_EQ(p.message, c.message);
    }
}

TEST(scan_canny_options, keeps_the_names_and_values_it_read) {
    recording_opener files;
    const canny_parse p =
        scan({"-d", "1.5", "-l", "20", "-h", "90", "-p", "  s.pgm", "o.pgm"}, files);
    ASSERT_EQ(p.status, 0) << p.message;
    EXPECT_EQ(p.options.sigma, 1.5);
    EXPECT_EQ(p.options.low, 20);
    EXPECT_EQ(p.options.high, 90);
    EXPECT_TRUE(p.options.predigested);
    EXPECT_FALSE(p.options.write_strength || p.options.write_orientation);
    EXPECT_EQ(p.options.strength_name, "s.pgm");
    EXPECT_EQ(p.options.orientation_name, "o.pgm");
    EXPECT_NE(p.options.strength_file, nullptr);
    EXPECT_NE(p.options.orientation_file, nullptr);
}

}  // namespace
