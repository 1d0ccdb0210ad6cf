// The Arena's network layout and the constants its routines apply. The six
// exported tables themselves are declared in exports.h.
#pragma once

#include <array>
#include <cstdint>

#include "fx_host.h"
#include "isa.h"

SPINDRIFT_ISA_BEGIN

namespace arena {

// Indices into arenaReadAdr / arenaTap: where each line and output tap is read.
namespace read {
inline constexpr int kCount = 15;
inline constexpr int preDelay = 0;
inline constexpr int diffusion1 = 1;
inline constexpr int diffusion2 = 2;
inline constexpr int comb(int k) { return 3 + k; }      // k = 0..3
inline constexpr int tapL(int k) { return 7 + 2 * k; }  // tap k of the left channel, in comb k
inline constexpr int tapR(int k) { return 8 + 2 * k; }  // tap k of the right channel, in comb k
}  // namespace read

// Indices into arenaWriteAdr / arenaWrite: where each line is written.
namespace write {
inline constexpr int kCount = 7;
inline constexpr int preDelay = 0;
inline constexpr int diffusion1 = 1;
inline constexpr int diffusion2 = 2;
inline constexpr int comb(int k) { return 3 + k; }  // k = 0..3
}  // namespace write

inline constexpr int kCombs = 4;
inline constexpr int kTapsPerChannel = 4;

// Elements of Fx_SUB_Arena_decay_tbl beyond the four comb loop gains.
namespace decay {
inline constexpr int diffFf = 4;
inline constexpr int diffFb = 5;
}  // namespace decay

// Pre-delay read offset, in samples, that the pre-delay routine sets.
inline constexpr int32_t kPreDelayOffset = 19200;

// The sample offsets of Fx_SUB_Arena_Read_Adr_tbl and Fx_SUB_Arena_Write_Adr_tbl:
// pre-delay, diffusion 1 and 2, combs 0..3, then (read only) the output taps
// left/right of combs 0..3. The pre-delay read entry is replaced by the
// pre-delay routine.
inline constexpr std::array<int32_t, read::kCount> kReadTable = {19201, 21525, 23211, 32069, 40144,
                                                                 47660, 53411, 24558, 24905, 33128,
                                                                 33369, 40930, 40930, 47807, 47807};
inline constexpr std::array<int32_t, write::kCount> kWriteTable = {0,     19202, 21527, 23213,
                                                                   32070, 40145, 47661};

// Where the lines of an initialised instance lie: the tables, with the
// pre-delay's read offset as its routine sets it.
inline constexpr std::array<int32_t, read::kCount> kLayoutRead = [] {
    std::array<int32_t, read::kCount> r = kReadTable;
    r[read::preDelay] = kPreDelayOffset;
    return r;
}();
inline constexpr const std::array<int32_t, write::kCount>& kLayoutWrite = kWriteTable;

// Delay after which the host runs Fx_SUB_Arena_onf_aft (postDelayedHost's unit).
inline constexpr int32_t kReopenDelay = 780;

// A mapCurve call with fixed arguments.
struct Curve {
    int32_t steps;
    int32_t kind;
    int32_t index;
    float top;
    float bottom;
};
inline constexpr Curve kMixCurve{101, kCurveEqualPower, 59, 1.0f, 0.0f};  // arenaMix
inline constexpr Curve kOutLvCurve{151, kCurveLine, 100, 1.5f, 0.0f};     // arenaOutLv

}  // namespace arena

SPINDRIFT_ISA_END
