#pragma once
// canny's command line: the options record and its scanner. Options may stand
// anywhere and only their second character counts; each value is the
// following argument (two for -p); other words are ignored. Each option is
// checked as soon as it is read, against the options before it, and the
// files of -s, -o and -p are opened there and then, so that the first fault
// in command-line order is the one reported.

#include <cstdint>
#include <functional>
#include <string>

#include "common/pgm.h"

struct canny_options {
    double sigma = 1.0;
    std::int32_t high = 255;
    std::int32_t low = 1;
    bool write_strength = false;     // -s
    bool write_orientation = false;  // -o
    bool predigested = false;        // -p
    // -s and -o: the files to write; with -p, the files to read.
    std::string strength_name;
    std::string orientation_name;
    unique_file strength_file;
    unique_file orientation_file;
};

// Exit statuses of canny's own failures and of an unknown option.
inline constexpr int canny_exit_failure = 2;
inline constexpr int canny_exit_unknown_option = 1;

// What the scan found: the options, or the first fault as the line canny
// prints for it (ended by a newline; the letter of an unknown option is
// copied as it stands, a NUL included) and the exit status that goes with
// it.
struct canny_parse {
    canny_options options;
    int status = 0;  // 0, canny_exit_failure or canny_exit_unknown_option
    std::string message;
};

// Opens a named file in mode "rb" or "wb"; nullptr when it cannot.
using file_opener = std::function<std::FILE*(const std::string& name, const char* mode)>;

// Reads argv from left to right. A file name is the first white-space
// separated word of its value; open gives the file ("wb" for -s and -o, "rb"
// for -p), and a file open() gives for -p is refused when it is a directory.
// Stops at the first fault:
//   "canny: option -<x> needs a value" (or "two values" for -p) at the end
//   of the arguments, "canny: option -<x> needs a file name" for a blank
//   name, "canny: can't open <name>", "canny: standard deviation out of
//   range" (below 0), "canny: upper threshold out of range" (not 0 to 255,
//   or below low), "canny: lower threshold out of range" (not 1 to 255, or
//   above high), "canny: -<s|o> flag incompatible with -p flag", "canny: -p
//   flag incompatible with -s and -o flags", each with canny_exit_failure;
//   "canny: unknown option -<x>" with canny_exit_unknown_option.
canny_parse scan_canny_options(int argc, const char* const* argv, const file_opener& open);

// scan_canny_options with std::fopen, for canny's main: first makes sure of
// the standard streams (a closed standard output fails with "canny: can't
// write standard output: Bad file descriptor"), then prints the fault's line
// on standard error and exits with its status, or returns the options.
canny_options read_canny_command_line(int argc, const char* const* argv);
