// Input blocks for driving the module: silence, noise, DC, impulses and
// subnormals, planar like the host's buffer (left 0..63, right 64..127). Each
// sample comes from integer arithmetic and at most one rounded conversion and
// one rounded product, so every build produces the same bits.
#pragma once

#include <bit>
#include <cstdint>

namespace spindrift_test {

inline constexpr int kInputFrames = 64;
inline constexpr int kInputSamples = 2 * kInputFrames;

enum class Input : uint8_t {
    Silence,
    NoiseBursts,     // noise at 0.4 for a quarter of each second, a click mid-second
    FullScaleNoise,  // uniform in [-1, 1)
    Dc,              // +1.0 left, -0.5 right
    Impulses,        // one full-scale sample per channel every 96 blocks
    Subnormals,      // random subnormal bit patterns of either sign
};
inline constexpr int kInputKinds = 6;

inline const char* input_name(Input kind) {
    constexpr const char* kNames[kInputKinds] = {"silence", "noise-bursts", "full-scale-noise",
                                                 "dc",      "impulses",     "subnormals"};
    return kNames[static_cast<int>(kind)];
}

// xorshift32: small, fast and the same on every build.
class Xorshift32 {
public:
    explicit Xorshift32(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>((uint64_t{next()} * n) >> 32); }

private:
    uint32_t state_;
};

class InputSource {
public:
    explicit InputSource(uint32_t seed) : rng_(seed) {}

    // Block number `block` of the given kind (block counts from the run's start,
    // which places bursts and impulses).
    void fill(Input kind, int64_t block, float* out) {
        for (int i = 0; i < kInputSamples; ++i) out[i] = 0.0f;
        switch (kind) {
            case Input::Silence:
                break;
            case Input::NoiseBursts: {
                constexpr int64_t kBlocksPerSecond = 750;
                const int64_t inSecond = block % kBlocksPerSecond;
                if (inSecond < kBlocksPerSecond / 4)
                    for (int i = 0; i < kInputSamples; ++i) out[i] = noise(0.4f);
                if (inSecond == kBlocksPerSecond / 2) {
                    out[0] = 0.9f;
                    out[kInputFrames] = -0.9f;
                }
                break;
            }
            case Input::FullScaleNoise:
                for (int i = 0; i < kInputSamples; ++i) out[i] = noise(1.0f);
                break;
            case Input::Dc:
                for (int i = 0; i < kInputFrames; ++i) {
                    out[i] = 1.0f;
                    out[kInputFrames + i] = -0.5f;
                }
                break;
            case Input::Impulses:
                if (block % 96 == 0) {
                    out[0] = 1.0f;
                    out[kInputFrames + 17] = -1.0f;
                }
                break;
            case Input::Subnormals:
                for (int i = 0; i < kInputSamples; ++i) {
                    const uint32_t r = rng_.next();
                    out[i] = std::bit_cast<float>((r & 0x80000000u) | ((r & 0x007FFFFFu) | 1u));
                }
                break;
        }
    }

private:
    float noise(float amp) {
        const auto raw = static_cast<int32_t>(rng_.next());
        return static_cast<float>(raw) * (amp * 0x1p-31f);
    }

    Xorshift32 rng_;
};

}  // namespace spindrift_test
