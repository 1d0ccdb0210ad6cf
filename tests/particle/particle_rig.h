// A module instance driven through our host engine, with the comb-line
// layout and small helpers the particle tests share.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "host/engine.h"
#include "slot_map.h"

namespace particle_test {

inline constexpr int kFrames = spindrift::kBlockFrames;
inline constexpr int kSamples = 2 * kFrames;
using Block = std::array<float, kSamples>;

// The comb lines as the text lays them out: byte offset from the delay
// memory's start, and wrap length in bytes.
inline constexpr int kLines = 8;
inline constexpr std::array<int32_t, kLines> kLineStart = {0,      76800,  106044, 142164,
                                                           181236, 277836, 335872, 407356};
inline constexpr std::array<int32_t, kLines> kLineBytes = {19856, 29244, 36120, 39072,
                                                           96600, 58036, 71484, 77960};
inline constexpr int32_t kArenaStart = 485316;
inline constexpr int32_t kLine0Room = 76800;

inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }
inline float from_bits(uint32_t b) { return std::bit_cast<float>(b); }

class Rig {
public:
    explicit Rig(size_t delayBytes = kDelayMemoryMinBytes)
        : module_(std::make_shared<spindrift::Module>(SPINDRIFT_MODULE_PATH)),
          instance_(*module_, spindrift::InstanceOptions{delayBytes, 1.0f}) {
        instance_.init();
    }

    spindrift::Instance& instance() { return instance_; }
    FxSlot* params() { return instance_.params()->slot; }
    FxSlot* state() { return instance_.state()->slot; }

    void setF(int slot, float v) { params()[slot].f = v; }
    void setI(int slot, int32_t v) { params()[slot].i = v; }

    // The float at a byte offset of comb line k.
    float* line(int k, int32_t offset = 0) {
        return reinterpret_cast<float*>(instance_.delayBase() + kLineStart[k] + offset);
    }

    void process(Block& block) { instance_.process(block.data()); }
    Block process_silence() {
        Block b{};
        process(b);
        return b;
    }

private:
    std::shared_ptr<spindrift::Module> module_;
    spindrift::Instance instance_;
};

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
