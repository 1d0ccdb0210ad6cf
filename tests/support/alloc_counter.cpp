/*
 * Puts wrappers over the C library's malloc family that bump one process-wide counter, then pass
 * the request on to glibc's allocator. The counter moves only while the flag is on and is never
 * reset, so callers subtract two readings. With the header's macro at 0 the wrappers drop out and
 * the count stays zero.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cerrno>

namespace {
// Both are constant-initialised, so a malloc made before any constructor has run finds them ready.
std::atomic<bool> counting{false};
std::atomic<size_t> counted{0};

[[maybe_unused]] void note() {
    if (counting.load(std::memory_order_relaxed)) counted.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

namespace spindrift::test {
void count_allocations(bool on) { counting.store(on); }
size_t allocations_counted() { return counted.load(); }
}  // namespace spindrift::test

#if SPINDRIFT_ALLOC_COUNTER_ACTIVE
// glibc's own allocator, under its internal names.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

extern "C" {
void* malloc(size_t size) noexcept {
    note();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) noexcept {
    note();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) noexcept {
    note();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
    note();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    note();
    void* p = __libc_memalign(alignment, size);
    // The error travels as the return value, and *out stays untouched.
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) noexcept { __libc_free(p); }
}
#endif
