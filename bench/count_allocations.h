// Counts every allocation of the process (malloc, calloc, realloc; operator new goes through
// malloc), so that a benchmark can show one made where none may be. Include it in one file of
// a benchmark program only. Without glibc nothing is counted.
#pragma once

#include <stdlib.h>

#include <atomic>

#if defined(__GLIBC__)
static std::atomic<long> allocation_count{0};

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

extern "C" void* malloc(size_t size) noexcept {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size) noexcept {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}

static long allocations_so_far() {
    return allocation_count.load(std::memory_order_relaxed);
}
#else
static long allocations_so_far() {
    return 0;
}
#endif
