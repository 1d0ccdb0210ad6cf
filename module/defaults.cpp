// The defaults image, slot for slot. Decimal defaults are the nearest floats,
// bit patterns are exact; the slots from arenaXfade on are all zero.
#include "defaults.h"

#include <array>
#include <bit>

namespace {

using Image = std::array<uint32_t, param::kCount>;

// Each slot is a raw 32-bit word, so a float goes in as its bit pattern, not converted: bits(1.0f)
// is 0x3F800000.
constexpr uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Fills consecutive slots upwards from slot. Since the image is built at compile time, running
// past its end is a compile error.
constexpr void put(Image& d, int slot, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) d[slot++] = w;
}

constexpr Image make_defaults() {
    Image d{};
    d[param::outputLevel] = bits(1.0f);
    d[param::dryGain] = bits(1.0f);
    put(d, param::tapDelay,
        {0x12C00000, 0x1C200020, 0x22B00000, 0x25B00000, 0x2EE00000, 0x38100040, 0x43800000,
         0x4B300000});
    d[param::dwellCoupling] = 0x3ECCCCCD;
    for (int k = 0; k < 7; ++k) d[param::couplingSpare + k] = 0x3ECCCCCD;
    put(d, param::tapPanL,
        {bits(1.0f), bits(0.0f), bits(0.92f), bits(0.084f), bits(0.74f), bits(0.0896f), bits(0.54f),
         bits(0.4f)});
    put(d, param::tapPanR,
        {bits(0.0f), bits(1.0f), bits(0.046f), bits(0.84f), bits(0.0f), bits(0.64f), bits(0.4374f),
         bits(0.4f)});
    d[param::neighbourGain + 3] = bits(0.74f);
    for (int k = 0; k < 8; ++k) {
        d[param::lfoRate(k)] = k < 2 ? 0u : 0x0002BB0Du;
        // Phases sit an eighth of the 32-bit range apart; the largest, 7 * 0x20000000 =
        // 0xE0000000, still fits without wrapping.
        d[param::lfoPhase(k)] = static_cast<uint32_t>(k) * 0x20000000u;
        d[param::lfoDepth + k] = k == 4 ? 0u : 0x00414E5Eu;
    }
    // This word and the next add up to exactly 0x80000000; change them together to keep that sum.
    d[param::delaySmoothIn] = 0x000596C1;
    d[param::delaySmoothKeep] = 0x7FFA693F;
    put(d, param::inputEqA, {0x3F9A6704, 0xBE53381F, 0, 0, 0});
    // In load_biquad's order, b0, b1, b2, a1, a2. Here b1 is exactly -2 * b0 and b2 equals b0, so
    // the b-terms cancel on a constant input. The a-terms are already negated, hence a positive a1
    // and a negative a2.
    put(d, param::inputEqB, {0x3F7FC2C1, 0xBFFFC2C1, 0x3F7FC2C1, 0x3FFFC2BA, 0xBF7F8590});
    put(d, param::inputEqSpare, {bits(1.0f), 0, 0, 0, 0});
    put(d, param::outputEq1, {0x3F7F8591, 0xBFFF8591, 0x3F7F8591, 0x3FFF8574, 0xBF7F0B5B});
    put(d, param::outputEq2, {0x3F7B56FD, 0xBFC6FD76, 0x3F2EF465, 0x3FC6FD76, 0xBF2A4B62});
    put(d, param::outputEq3, {0x3F6B9ADA, 0xBEC561A1, 0, 0x3EEE2BED, 0});
    put(d, param::voice7Eq, {0x3F1B579A, 0xBE3BBA1C, 0, 0x3F1396ED, 0});
    put(d, param::voice7EqSpare, {bits(1.0f), 0, 0, 0, 0});
    d[param::dampB0] = bits(1.0f);
    return d;
}

}  // namespace

// constexpr makes the checks below possible and leaves nothing to initialise at load.
constexpr Image kImage = make_defaults();
static_assert(kImage[param::tapPanL + 2] == 0x3F6B851F);  // 0.92
static_assert(kImage[param::lfoPhase(7)] == 0xE0000000);

const std::array<uint32_t, param::kCount> kParamDefaults = kImage;
