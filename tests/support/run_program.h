#pragma once
// Runs a built program as a child process and captures what it does, for the
// whole-program tests.

#include <functional>
#include <string>
#include <vector>

struct program_result {
    int status = -1;  // exit status 0..255, or -1 when the child did not exit normally
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error
};

// What a test changes in the child just before the program starts: limits,
// signal dispositions, standard streams closed or sent elsewhere. It runs
// after the child's standard streams are connected, and may only make
// system calls that are safe after fork.
using child_setup = std::function<void()>;

// Runs program with args (argv[0] is program itself unless argv0 is given) in
// the folder cwd, feeding input on standard input (or /dev/null when
// input_is_null), and waits for it to end. setup, when given, runs in the
// child first.
program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& cwd, const std::string& input = "",
                           bool input_is_null = false, const std::string& argv0 = "",
                           const child_setup& setup = {});
