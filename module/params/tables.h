// Tables and constants of the parameter handlers.
#pragma once

#include <cstdint>

namespace params {

// Mode's settings of particle voice 4, one row per Mode value.
namespace mode {
inline constexpr int kVoice = 4;  // the particle voice that Mode reshapes
inline constexpr int kHazard = 2;

enum Column { kTapDelay, kLfoDepth, kLfoRate, kWaveSine, kWaveSaw, kWaveTriangle, kColumns };
inline constexpr int kWaves = 3;     // sine, saw, triangle from kWaveSine on
inline constexpr int kPanGains = 4;  // voices 4..7, left then right in a pan set
}  // namespace mode

extern const int32_t modeTable[3][mode::kColumns];
extern const float modePanHazard[2 * mode::kPanGains];
extern const float modePanOther[2 * mode::kPanGains];

// TBL_TO_VAL's step count for the 0..100 parameters.
inline constexpr int32_t kPercentSteps = 101;
inline constexpr int32_t kDwellFbCount = 9;
inline constexpr int32_t kDwellTimeCount = 11;

// Dwell: comb length in samples to whole milliseconds at 48 kHz, as
// (len * kMsNumerator) / kMsDenominator; decay by 60 dB = factor 0.001.
inline constexpr int32_t kMsNumerator = 10;
inline constexpr int32_t kMsDenominator = 480;
inline constexpr uint32_t kMinus60dBBits = 0x3A83126F;  // 0.001

// Gain: 0.0 dB at Gain 100 down to -24.0 dB at Gain 0, on a straight line.
inline constexpr float kGainTopDb = 0.0f;
inline constexpr float kGainBottomDb = -24.0f;
inline constexpr uint32_t kDbToExponentBits = 0x3D4CCCCD;   // 0.05: 10^(dB / 20)
inline constexpr uint32_t kGainTrimScaleBits = 0x3DDCB952;  // 0.107775345

// WetMix: the dry gain stays full up to kDryFullMax, then falls over the
// last ten steps (index 0..9 of an 11-step curve).
inline constexpr uint32_t kDryFullMax = 90;
inline constexpr int32_t kDryCurveSteps = 11;

// Level: the value at 100 of a 151-step line from 0.0 to 1.5, i.e. 1.0.
inline constexpr int32_t kLevelSteps = 151;
inline constexpr int32_t kLevelIndex = 100;
inline constexpr float kLevelTop = 1.5f;

// Delay, in the host's unit, before the taps and coupling re-open.
inline constexpr int32_t kReopenDelay = 510;

}  // namespace params
