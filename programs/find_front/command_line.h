#pragma once
// The command line of find_ellipses: options in the usual Unix form (short
// and long; a long option's value either after '=' or as the next
// argument), and one or more image files ("-" for standard input).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ellipse_pairs/find_ellipses.h"

namespace finder {

// How the table is written.
enum class table_format { tsv, csv, json };

struct command_line {
    ellipse_pairs::find_options find;
    std::vector<std::string> images;  // the input files, in order
    std::string overlay;   // -o: where to write the overlay (a folder for several images); empty for none
    table_format format = table_format::tsv;  // --csv, --json
    bool header = true;    // false after --no-header
    bool quiet = false;    // -q
    bool help = false;     // -h, --help
    bool version = false;  // --version
};

struct command_line_parse {
    std::optional<command_line> line;  // set when the arguments make sense
    std::string error;                 // otherwise one line saying why
};

// Reads args (without the program name). Every value must be a whole
// number or decimal number as the option wants, with nothing after it; an
// unknown option, a missing value, no image, standard input named twice,
// --csv with --json, --no-header with --json, or settings that contradict
// each other (check_settings) is an error.
command_line_parse parse_command_line(std::span<const char* const> args);

// text with its control characters written as escapes (\n, \t, \r,
// \xNN), so that a file name or value shown in a message keeps the message
// on one line.
std::string printable(std::string_view text);

// The usage text, ending with a newline.
std::string usage_text();

}  // namespace finder
