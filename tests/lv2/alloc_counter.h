// Counts heap allocations made by anyone in the process while counting is
// on: this test program's malloc family replaces the C library's for every
// shared object, the plugin, the engine inside it and the C++ runtime alike.
#pragma once

#include <cstddef>

namespace spindrift::lv2::test {

// Why this build cannot count, or null. AddressSanitizer brings its own
// malloc family, which a second replacement would break.
#if defined(SPINDRIFT_SANITIZE)
inline constexpr const char* kCountingUnavailable =
    "AddressSanitizer replaces the malloc family itself, so allocations are not counted";
#else
inline constexpr const char* kCountingUnavailable = nullptr;
#endif

void count_allocations(bool on);
size_t allocations_counted();

}  // namespace spindrift::lv2::test
