// The glide times and rates the handlers ask of the host.
#pragma once

#include <cstdint>

namespace glide {
inline constexpr float kTime = 768.0f;
inline constexpr uint32_t kRateBits = 0x3AE38E38;      // 0.0017361110 per step
inline constexpr uint32_t kSlowRateBits = 0x3A638E2F;  // 0.00086805498 per step
}  // namespace glide
