// Counts heap allocations made by anyone in the process while counting is
// on. A program linked with the counter replaces the C library's malloc
// family for every shared object in it (the module's host engine, a plugin,
// the C++ runtime, whose operator new ends in malloc), so one allocation is
// one count whichever call made it. Keep it to programs of its own.
#pragma once

#include <cstddef>

// A sanitizer brings its own allocator, which the replacements would bypass.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SPINDRIFT_ALLOC_COUNTER_ACTIVE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define SPINDRIFT_ALLOC_COUNTER_ACTIVE 0
#endif
#endif
#ifndef SPINDRIFT_ALLOC_COUNTER_ACTIVE
#define SPINDRIFT_ALLOC_COUNTER_ACTIVE 1
#endif

namespace spindrift::test {

// False where the counter cannot replace the allocator: tests of it skip.
constexpr bool allocation_counter_active() { return SPINDRIFT_ALLOC_COUNTER_ACTIVE != 0; }

void count_allocations(bool on);
size_t allocations_counted();

// The allocations made by `work`, counted while it runs.
template <typename Work>
size_t allocations_during(Work&& work) {
    const size_t before = allocations_counted();
    count_allocations(true);
    work();
    count_allocations(false);
    return allocations_counted() - before;
}

}  // namespace spindrift::test
