#pragma once
// Standard error carries the programs' progress counts, one short write per
// edge pair; a large buffer turns those into a few system calls without
// changing a byte. exit() flushes it, on success and on the fatal path alike.

// Gives standard error a full buffer. Call once, before anything is written.
void buffer_stderr();

#include <cstdio>

// Where a program's report lines go: the "%d"/"%f" lines to out, the
// stream-style lines and progress counts to err. main passes stdout and
// stderr; tests pass files they can read back.
struct report {
    std::FILE* out;
    std::FILE* err;
};
