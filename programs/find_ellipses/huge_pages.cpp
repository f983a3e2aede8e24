// The command's allocations of a few megabytes and more (the image, its
// edge flags and points, the pyramid's levels) ask the kernel for huge
// pages. Such a block is fresh memory, mapped page by page as it is first
// written: with pages of 4 KiB a 16-megapixel image costs some 24000 page
// faults, a quarter of a run's time, and with pages of 2 MiB a few dozen.
// The blocks still come from malloc, so that preloaded allocators, memcheck
// and the allocation fault tests see every one; only the whole 2 MiB pages
// inside a block are advised (madvise is a hint: where the kernel has none
// to give, or has huge pages disabled, nothing changes). Built into the
// command alone, not the library, and not under the sanitizers, whose own
// allocators stand behind these functions.

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t huge_page = std::size_t{1} << 21;

// Smaller blocks have no whole huge page inside them.
constexpr std::size_t least_advised = huge_page;

void* allocate(std::size_t n) noexcept {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p != nullptr && n >= least_advised) {
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
        const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
        const std::uintptr_t last = (begin + n) & ~(huge_page - 1);
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
    return p;
}

void* allocate_or_throw(std::size_t n) {
    for (;;) {
        if (void* p = allocate(n))
            return p;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

}  // namespace

void* operator new(std::size_t n) { return allocate_or_throw(n); }
void* operator new[](std::size_t n) { return allocate_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate_or_throw(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate_or_throw(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
