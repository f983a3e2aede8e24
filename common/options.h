#pragma once
// Conversions of option values as the Hough programs read them: the leading
// decimal integer or the leading decimal number of an argument, 0 when there
// is none.

#include <cstdint>
#include <cstdio>

// The leading decimal integer of text (after optional white space and sign),
// 0 when there is none; values beyond the 32-bit range are clamped to it.
std::int32_t leading_int(const char* text);

// The leading decimal number of text as strtod reads it, narrowed to single
// precision; 0 when there is none.
float leading_float(const char* text);

#include <span>
#include <string>
#include <variant>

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
