// The input conditioning written out on its own, apart from the
// module's code: sections A and B with the defaults' coefficients.
#pragma once

#include <cmath>

#include "signal.h"

namespace particle_test {

struct ConditioningModel {
    float b0A = from_bits(0x3F9A6704), b1A = from_bits(0xBE53381F), b2A = 0, a1A = 0, a2A = 0;
    float b0B = from_bits(0x3F7FC2C1), b1B = from_bits(0xBFFFC2C1), b2B = from_bits(0x3F7FC2C1);
    float a1B = from_bits(0x3FFFC2BA), a2B = from_bits(0xBF7F8590);
    float x1A = 0, x2A = 0, y1A = 0, y2A = 0, x1B = 0, x2B = 0, y1B = 0, y2B = 0;

    float step(float left, float right) {
        const float sum = left + right;
        const float x = sum * 0.5f;
        float t = y1A * a1A;
        t = std::fma(x1A, b1A, t);
        t = std::fma(x, b0A, t);
        t = std::fma(x2A, b2A, t);
        const float yA = std::fma(y2A, a2A, t);
        t = y1B * a1B;
        t = std::fma(x1B, b1B, t);
        t = std::fma(x2B, b2B, t);
        t = std::fma(y2B, a2B, t);
        const float yB = std::fma(yA, b0B, t);
        x2A = x1A, x1A = x, y2A = y1A, y1A = yA;
        x2B = x1B, x1B = yA, y2B = y1B, y1B = yB;
        return yB;
    }
};

}  // namespace particle_test
