#include "common/report.h"

#include <cstdio>

void buffer_stderr() {
    // Static storage: the buffer must outlive main, since exit() flushes
    // standard error after main's locals are gone.
    static char buffer[1 << 16];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
}
