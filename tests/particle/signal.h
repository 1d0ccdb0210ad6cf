// Test signals: blocks of the host's layout and noise with the same bits on
// every build.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <random>

#include "engine/engine.h"

namespace particle_test {

inline constexpr int kFrames = spindrift::kBlockFrames;
inline constexpr int kSamples = 2 * kFrames;
using Block = std::array<float, kSamples>;

inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
inline float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

// Deterministic white noise in [-amp, amp], the same bits on every build
// (integer generator, one rounded conversion and one rounded product).
class Noise {
public:
    explicit Noise(uint32_t seed) : rng_(seed) {}
    float sample(float amp) {
        const auto raw = static_cast<int32_t>(static_cast<uint32_t>(rng_()));
        return static_cast<float>(raw) * (amp * 0x1p-31f);
    }
    Block block(float amp = 0.5f) {
        Block b;
        for (float& s : b) s = sample(amp);
        return b;
    }

private:
    std::mt19937 rng_;
};

}  // namespace particle_test
