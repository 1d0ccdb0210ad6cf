// The package record the host hands to GetFxPackage and the 48-byte
// parameter descriptor it finds there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fx_host.h"

using FxTextRoutine = void (*)(uint32_t value, char* out);

struct FxParamDesc {
    int32_t maxValue;  // -1 marks the entry record
    int32_t defaultValue;
    int32_t hostInfoA;
    int32_t zero0;
    FxRoutine editRoutine;     // entry record: the instance initialiser
    FxRoutine processRoutine;  // entry record only
    FxTextRoutine textRoutine;
    int32_t hostInfoB;
    int32_t zero1;
};

// 48 bytes in 8-byte words.
static_assert(sizeof(FxParamDesc) == 16 + 3 * kAbiWord + 8);
static_assert(offsetof(FxParamDesc, editRoutine) == 16);
static_assert(offsetof(FxParamDesc, processRoutine) == 16 + kAbiWord);
static_assert(offsetof(FxParamDesc, textRoutine) == 16 + 2 * kAbiWord);
static_assert(offsetof(FxParamDesc, hostInfoB) == 16 + 3 * kAbiWord);

struct FxPackage {
    uint32_t paramCount;
    uint32_t hostWord0;
    const FxParamDesc* params;
    void* hostWord1;
    FxRoutine muteRoutine;
};

static_assert(offsetof(FxPackage, params) == 8);
static_assert(offsetof(FxPackage, muteRoutine) == 8 + 2 * kAbiWord);
static_assert(sizeof(FxPackage) == 8 + 3 * kAbiWord);  // 32 bytes in 8-byte words

// Parameter indices: record n of the descriptor array, and the index the
// module passes to getParam.
namespace fxparam {
inline constexpr int32_t kOnOff = 0;
inline constexpr int32_t kEntry = 1;
inline constexpr int32_t kMode = 2;
inline constexpr int32_t kDwell = 3;
inline constexpr int32_t kGain = 4;
inline constexpr int32_t kWetMix = 5;
inline constexpr int32_t kMono = 6;
inline constexpr int32_t kTrail = 7;
inline constexpr uint32_t kCount = 8;

// Each parameter's values run 0..maxValue and start at defaultValue, as its
// descriptor tells the host (maxValue -1 marks the entry record).
struct Range {
    int32_t maxValue;
    int32_t defaultValue;
};
inline constexpr Range kRanges[kCount] = {
    {1, 0},      // On/Off
    {-1, 0},     // entry record
    {2, 0},      // Mode
    {100, 75},   // Dwell
    {100, 100},  // Gain
    {100, 60},   // WetMix
    {1, 0},      // Mono
    {1, 1},      // Trail
};
}  // namespace fxparam
