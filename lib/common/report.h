#pragma once
// Where the programs' report lines go, and the standard-error buffer that
// keeps the per-pair progress counts cheap: one short write per edge pair
// becomes a few system calls without changing a byte. exit() flushes the
// buffer, on success and on the fatal path alike.

#include <cstdio>

// Gives standard error a full buffer. Call once, before anything is written.
void buffer_stderr();

// Where a program's report lines go: the "%d"/"%f" lines to out, the
// stream-style lines and progress counts to err. main passes stdout and
// stderr; tests pass files they can read back.
struct report {
    std::FILE* out;
    std::FILE* err;
};

// printf to f, and nothing when f is null: the library's report lines go
// through this, so that a caller working in memory can silence them.
[[gnu::format(printf, 2, 3)]] void report_printf(std::FILE* f, const char* format, ...);
