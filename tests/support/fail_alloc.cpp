// An allocation fault injector, preloaded into a program under test
// (LD_PRELOAD): with EP_FAIL_ALLOC="<n> <min>" in the environment, the n-th
// allocation (counting from 1) of at least min bytes returns null with
// errno ENOMEM, as a kernel out of memory would make it; every other
// allocation goes through. operator new and the containers reach these
// functions through malloc. With EP_FAIL_ALLOC_COUNT=<path>, the number of
// allocations of at least min bytes that the run asked for is written to
// path when the program exits, so that a test can tell when n has passed
// the last of them.
//
// The state is per process and the programs are single-threaded; the
// glibc entry points behind malloc (__libc_malloc and the others) keep the
// injector free of dlsym and of recursion.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

struct injector {
    bool configured = false;
    unsigned long fail_at = 0;  // 0: never
    std::size_t min_bytes = 0;
    unsigned long seen = 0;
};

injector state;

void configure() {
    if (state.configured)
        return;
    state.configured = true;
    if (const char* setting = std::getenv("EP_FAIL_ALLOC")) {
        char* end = nullptr;
        state.fail_at = std::strtoul(setting, &end, 10);
        state.min_bytes = std::strtoul(end, nullptr, 10);
    }
}

// True when this allocation of size bytes is the one to fail.
bool should_fail(std::size_t size) {
    configure();
    if (state.fail_at == 0 || size < state.min_bytes)
        return false;
    ++state.seen;
    if (state.seen != state.fail_at)
        return false;
    errno = ENOMEM;
    return true;
}

[[gnu::destructor]] void write_count() {
    const char* path = std::getenv("EP_FAIL_ALLOC_COUNT");
    if (path == nullptr)
        return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%lu\n", state.seen);
    if (n > 0 && ::write(fd, text, static_cast<std::size_t>(n)) < 0)
        errno = 0;
    ::close(fd);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return should_fail(size) ? nullptr : __libc_malloc(size); }

void* calloc(std::size_t n, std::size_t size) {
    // n * size as calloc itself would refuse it: an overflowing product is
    // left to the C library.
    const std::size_t bytes = size != 0 && n > static_cast<std::size_t>(-1) / size ? 0 : n * size;
    return should_fail(bytes) ? nullptr : __libc_calloc(n, size);
}

void* realloc(void* p, std::size_t size) {
    return should_fail(size) ? nullptr : __libc_realloc(p, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return should_fail(size) ? nullptr : __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
    return should_fail(size) ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (should_fail(size))
        return ENOMEM;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}
