// The eight particle voices: LFO-swept, interpolated read taps on the comb
// lines, panned into the frame's stereo sum.
#pragma once

#include <cstdint>

#include "biquad.h"
#include "block.h"
#include "comb_lines.h"
#include "fx_instance.h"

// The voices' slots for one block. The main loop calls no host service, so
// they are read once at entry; phases, voice 4's smoother and voice 7's
// filter history go back to their slots after the loop.
struct VoiceBank {
    int32_t tapDelay[kCombCount];
    int32_t lfoRate[kCombCount];
    int32_t lfoPhase[kCombCount];
    int32_t lfoDepth[kCombCount];
    float panL[kCombCount];
    float panR[kCombCount];
    int32_t waveSine, waveSaw, waveTriangle;  // voice 4's LFO mix
    int32_t smoothIn, smoothKeep;             // voice 4's delay smoother
    int32_t smoothedDelay;
    Biquad voice7Eq;
    BiquadHistory voice7Hist;
};

void load_voices(VoiceBank& bank, const FxInstance* instance);
void store_voices(const VoiceBank& bank, FxInstance* instance);

// One frame of all eight voices, 0 first: fills tapOut (voice 7 filtered) and
// returns the frame's stereo sum.
StereoPair voices_step(VoiceBank& bank, const CombLine (&combLines)[kCombCount],
                       const int32_t (&writeOffset)[kCombCount], float gain,
                       float (&tapOut)[kCombCount]);
