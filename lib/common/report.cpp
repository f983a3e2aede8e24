#include "common/report.h"

#include <cstdarg>
#include <cstdio>

void buffer_stderr() {
    // Static storage: the buffer must outlive main, since exit() flushes
    // standard error after main's locals are gone.
    static char buffer[1 << 16];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
}

void report_printf(std::FILE* f, const char* format, ...) {
    if (f == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(f, format, args);
    va_end(args);
}
