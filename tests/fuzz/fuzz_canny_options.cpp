// Any argument vector as canny's command line. Input: the arguments after
// argv[0], separated by NUL bytes. No file is made: a file named "missing"
// cannot be opened, one named "folder" opens a directory, and every other
// name opens /dev/null.
//
// A scan either succeeds with options every later step can take (a
// deviation that is not negative, 1 <= low <= high <= 255, an open file
// behind every name it keeps, -p never with -s or -o) or stops with one
// line of canny's and the status that goes with it.

#include <cstdint>
#include <cstdio>
#include <string>

#include "canny_front/canny_options.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz_arguments args("canny", {data, size});
    const canny_parse p = scan_canny_options(
        args.argc(), args.argv(), [](const std::string& name, const char* mode) -> std::FILE* {
            if (name == "missing")
                return nullptr;
            return std::fopen(name == "folder" ? "/" : "/dev/null", mode);
        });
    if (p.status != 0) {
        require(p.status == canny_exit_failure || p.status == canny_exit_unknown_option,
                "a failure has one of canny's statuses");
        require(p.message.rfind("canny: ", 0) == 0 && p.message.back() == '\n',
                "a failure is a line of canny's");
        // An unknown option's letter is copied as it stands, a newline too.
        if (p.status == canny_exit_unknown_option)
            require(p.message.size() == 25 && p.message.rfind("canny: unknown option -", 0) == 0,
                    "an unknown option names its letter");
        else
            require(p.message.find('\n') == p.message.size() - 1, "a failure is one line");
        return 0;
    }
    const canny_options& o = p.options;
    require(p.message.empty(), "a success prints nothing");
    require(!(o.sigma < 0.0), "the deviation is not negative");
    require(1 <= o.low && o.low <= o.high && o.high <= 255, "1 <= low <= high <= 255");
    require(!(o.predigested && (o.write_strength || o.write_orientation)),
            "-p never goes with -s or -o");
    require(!o.predigested || (o.strength_file && o.orientation_file), "-p has both files open");
    require(!o.write_strength || (o.strength_file && !o.strength_name.empty()),
            "-s has its file open");
    require(!o.write_orientation || (o.orientation_file && !o.orientation_name.empty()),
            "-o has its file open");
    return 0;
}
