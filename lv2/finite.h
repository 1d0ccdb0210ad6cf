// Non-finite samples, which the module turns into non-finite output for as
// long as they circulate, kept away from it and from the host.
#pragma once

#include <cmath>
#include <cstddef>

namespace spindrift::lv2 {

inline float finite_or_zero(float s) { return std::isfinite(s) ? s : 0.0f; }

// Sets every non-finite sample to 0; true if there was one.
inline bool zero_non_finite(float* samples, size_t n) {
    bool found = false;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(samples[i])) {
            samples[i] = 0.0f;
            found = true;
        }
    }
    return found;
}

}  // namespace spindrift::lv2
