// The tap arithmetic of the particle voices on 16.16 delay positions: where
// a swept tap reads, and that position split into whole samples and the
// interpolation weight. The voices run the lane forms (tap_lanes.h); these
// are their test twins.
#pragma once

#include <bit>
#include <cstdint>

#include "isa.h"
#include "q31.h"

SPINDRIFT_ISA_BEGIN

// Negative positions (a depth above the base delay) read the newest sample.
inline constexpr int32_t tap_position(int32_t delay, int32_t lfo, int32_t depth) {
    const int32_t pos = wrap_sub(delay, q31_mul(lfo, depth));
    return pos < 0 ? 0 : pos;
}

// 2^-31: turns the fraction, scaled by 32768, into f / 65536 exactly.
inline constexpr float kFractionScale = std::bit_cast<float>(0x30000000u);

// A tap position split into whole samples and the interpolation weight.
struct TapSplit {
    int32_t whole;
    float weight;
};

// Scaling by 0x7FFFFFFF / 2^31 makes m = pos - 1 for positive positions:
// the newest sample already lies one frame back.
inline constexpr TapSplit split_position(int32_t pos) {
    const int32_t m = static_cast<int32_t>((static_cast<int64_t>(pos) * kQ31Max) >> 31);
    const int32_t fraction = m & 0xFFFF;
    const float scaled = static_cast<float>(fraction * 32768);
    return {m >> 16, scaled * kFractionScale};
}

SPINDRIFT_ISA_END
