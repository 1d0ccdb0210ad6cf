// The feedback network: one new sample per comb line and frame, from the
// conditioned input and the voices' taps, chained from line 0 upwards.
#pragma once

#include <cstdint>

#include "comb_lines.h"
#include "fx_instance.h"

inline constexpr int kDampCount = kCombCount - 1;  // lines 1..7 are damped

// The network's fixed coefficients and its histories for one block; the
// damping histories go back to their slots after the loop.
struct FeedbackNetwork {
    float neighbourGain[kDampCount];
    float dampB0, dampB1, dampA1;
    float dampX[kDampCount];
    float dampY[kDampCount];
};

void load_network(FeedbackNetwork& net, const FxInstance* instance);
void store_network(const FeedbackNetwork& net, FxInstance* instance);

// One frame: scales the frame's condInput by inputGain in place, mixes it
// with the voices' taps v through the coupling gain g, moves every write
// offset back one sample and writes there.
void network_step(FeedbackNetwork& net, const CombLine (&combLines)[kCombCount],
                  int32_t (&writeOffset)[kCombCount], const float (&v)[kCombCount],
                  float& condInput, float inputGain, float g);
