#pragma once
// One typical run of each built program, described once for the tests that
// treat every program alike (faults injected, empty images): its command
// line, the files it reads and writes, and how it reports a failure. A new
// program joins these tests with one more entry in program_runs().

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/scratch_dir.h"

// How a program words a failure: canny's own lines ("canny: can't write
// <name>: <reason>", status 2), the Hough programs' single fatal path
// ("canny: error in ...", status 255), or find_ellipses' ("find_ellipses:
// <name>: <reason>", status 1).
enum class failure_style { canny, hough, find_ellipses };

struct run_input {
    std::string name;  // a file of the run's folder
    std::string
        when_cut_short;  // the start of the last error line when it holds only half its bytes
    std::string when_directory;  // the same when it is a directory
};

struct program_run {
    std::string label;
    std::string program;  // the built program; empty when the build left it out
    failure_style style;
    std::vector<std::string> args;
    std::string standard_input;  // the file fed on standard input; empty for none
    std::vector<run_input> inputs;
    std::vector<std::string>
        outputs;  // files the run writes in its folder; standard output is extra
    // Whether every allocation may be made to fail in turn: not where a
    // library the run goes through crashes on a failed allocation of its own.
    bool allocation_faults = true;
};

// The runs of every program, built or not, in a folder holding the fixtures
// that write_fixtures makes.
std::vector<program_run> program_runs();

// The fixtures of the runs, rows x cols: image.pgm (a grey image of one
// ellipse) with image.tif and image.webp (the same image as a TIFF and a
// WebP), ang_in.pgm and mag_in.pgm (its gradient pair), centers.txt (one
// centre, in the middle).
void write_fixtures(const scratch_dir& dir, int rows, int cols);

// The run in dir with args in place of its own, standard input fed from its
// file through a pipe (or opened on it, when the file is a directory; /dev/null
// when the run reads none); setup runs in the child first.
program_result run_in(const program_run& run, const scratch_dir& dir,
                      const std::vector<std::string>& args, const child_setup& setup = {});

// "canny: error in can't write <name>: <reason>", canny's "canny: can't
// write <name>: <reason>" or find_ellipses' "find_ellipses: <name>:
// <reason>" ("can't write standard output: <reason>"), and a newline.
std::string write_failure(failure_style style, const std::string& name, const std::string& reason);

// The line for an output that cannot be created: "canny: error in can't
// create <name>: <reason>", canny's "canny: can't open <name>", or
// find_ellipses' "find_ellipses: <name>: <reason>".
std::string create_failure(failure_style style, const std::string& name, const std::string& reason);

// The exit status of a failure.
int failure_status(failure_style style);
