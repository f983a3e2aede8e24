#pragma once
// The option table of the Hough programs and its scanner: an option is
// selected by its second character (and for some by its third), its value is
// the next argument, read as its leading decimal integer or number (0 when
// there is none).

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <variant>

#include "common/decimal.h"

// One entry of a Hough program's option table. The second character of an
// option selects the letter; the third selects the variant, where '*' stands
// for any other third character (or none). A letter whose table has no '*'
// entry refuses an unlisted variant, but only when a value follows it.
struct option_entry {
    char letter;
    char variant;
    std::variant<std::int32_t*, float*> target;
    bool* given = nullptr;  // set to true when the option takes a value
};

struct option_parse {
    enum class outcome { files, usage, unknown_flag } result = outcome::files;
    std::string bad_option;  // the argument refused, for "<arg>: Unknown flags."
    int first_file = 0;      // index of the first file argument in argv
};

// Reads the options from argv[1] on, as long as an argument begins with "-".
// -h, -H and -? ask for the usage text. Every other option takes the next
// argument as its value, even one that begins with "-"; an option that
// stands last sets nothing.
option_parse parse_options(int argc, const char* const* argv, std::span<const option_entry> table);

// parse_options for a program's main: on -h, -H or -? prints the usage text
// (print_usage) on standard error and exits with status 1; on an unknown
// option prints "<arg>: Unknown flags." and exits with -1. Returns the index
// of the first file argument.
int parse_options_or_exit(int argc, const char* const* argv, std::span<const option_entry> table,
                          std::span<const char* const> usage_lines);

// Prints "Usage: <argv0>" and then each line, every one ended by a newline.
void print_usage(std::FILE* stream, const char* argv0, std::span<const char* const> lines);

// The file arguments of a Hough program, from argv[first] on. More than
// labels.size() of them: "Too many arguments." on standard error and exit
// status -1. Fewer: ends through error naming the first one missing.
std::span<const char* const> take_file_arguments(int argc, const char* const* argv, int first,
                                                 std::span<const char* const> labels);
