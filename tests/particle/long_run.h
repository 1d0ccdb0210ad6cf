// A long, fixed render through the whole module: every Mode, the effect on,
// its trail and off states, parameter changes on the way. Its hash is the
// same on every build that computes the module's arithmetic to the bit.
#pragma once

#include <cstdint>
#include <string>

namespace particle_test {

struct LongRunResult {
    uint64_t hash;  // FNV-1a 64 over the bits of every output sample
    int64_t blocks;
    bool finite;  // no output sample was NaN or infinite
};

LongRunResult render_long_run(const std::string& modulePath);

}  // namespace particle_test
