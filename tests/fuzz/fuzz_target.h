// What every fuzz target shares: libFuzzer's entry point, which the replay
// program calls as well, and a check that ends the run with what broke (a
// crash to libFuzzer, a failed test to the replay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace spindrift::fuzz {

inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "does not hold: %s\n", what);
    std::abort();
}

}  // namespace spindrift::fuzz
