// Random host behaviour for long runs of the module: sessions of one instance
// each (a delay memory at the minimum or larger, random starting values),
// and before every block of a session the host's actions (parameter edits
// over each parameter's whole range, On/Off and Trail toggles, mutes, busy
// flags, the output fader) and the block's input (silence, noise, DC,
// impulses, subnormals). The same seed gives the same sequence on every
// build. The soak and the module comparison both drive instances with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "tests/support/test_input.h"

namespace spindrift_test {

// Something the host does between two blocks.
struct HostAction {
    enum Kind : uint8_t { Param, Mute, HostBusy, InstanceBusy, Fader } kind;
    int index = 0;       // parameter index (Param)
    int32_t value = 0;   // parameter value, busy flag 0/1
    float fader = 1.0f;  // Fader
};

void apply(spindrift::Instance& instance, const HostAction& action);

struct Session {
    size_t delayBytes;
    std::array<int32_t, 8> start;  // values for Instance::start
    int64_t blocks;
};

class RandomScenario {
public:
    // maxValues: each parameter's maximum, as the module's descriptors give it.
    RandomScenario(uint32_t seed, const std::array<int32_t, 8>& maxValues);

    Session next_session();

    // Block b of the current session: the actions to take before it and its input.
    void next_block(std::vector<HostAction>& actions, float* input);

private:
    int32_t value_for(int index);

    std::array<int32_t, 8> max_;
    Xorshift32 rng_;
    InputSource source_;
    Input input_ = Input::NoiseBursts;
    int64_t block_ = 0;
};

// The parameter maxima of a loaded module, for RandomScenario.
std::array<int32_t, 8> max_values(const spindrift::Module& module);

}  // namespace spindrift_test
