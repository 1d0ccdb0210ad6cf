// Signals the tool makes itself, at the module's rate, stereo interleaved.
// Built from additions and multiplications only, so every build makes the
// same bits.
#pragma once

#include <cstddef>
#include <vector>

namespace spindrift::render {

// A few plucked notes and a click, about three seconds.
std::vector<float> demo_signal();

// One frame of full scale on both channels.
inline constexpr size_t kImpulseFrames = 1;
std::vector<float> unit_impulse();

}  // namespace spindrift::render
