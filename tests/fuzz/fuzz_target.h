// What every fuzz target shares: libFuzzer's entry point, which the replay
// program calls as well, and a check that ends the run with what broke (a
// crash to libFuzzer, a failed test to the replay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace spindrift::fuzz {

inline void require(bool holds, const char* what,
                    std::source_location where = std::source_location::current()) {
    if (holds) return;
    std::fprintf(stderr, "%s:%u: does not hold: %s\n", where.file_name(), unsigned(where.line()), what);
    std::abort();
}

}  // namespace spindrift::fuzz
