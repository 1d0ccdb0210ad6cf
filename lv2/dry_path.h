// The host's input at the host's rate, delayed by exactly the resampling
// FIFO's latency, and a crossfade between it and the converted output. The
// plugin switched off and quiet gives this instead of the round trip through
// 48 kHz, which would cut what lies above 24 kHz and colour the rest; the
// crossfade, both ways, keeps the change from clicking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace spindrift::lv2 {

class DryPath {
public:
    DryPath(uint32_t delayFrames, uint32_t fadeFrames);

    // Starts over: a silent delay line, the converted output selected.
    void reset();

    // Fades towards the delayed input (true) or the converted output.
    void select(bool dry) { toDry_ = dry; }
    bool selected() const { return toDry_; }

    // Takes n interleaved input frames into the delay line and turns the
    // converted frames in outL, outR into the crossfade's output: left as
    // they are on the converted side, the delayed input itself on the dry side.
    void mix(const float* in, float* outL, float* outR, uint32_t n);

private:
    std::vector<float> line_;  // interleaved, a ring of delayFrames frames
    size_t at_ = 0;            // the oldest frame, overwritten next
    // The dry side's gain along the fade, a raised cosine from 0 to 1: its
    // smooth ends keep a tone's fade within a few hundred Hz of the tone.
    std::vector<float> gain_;
    uint32_t fade_ = 0;  // index into gain_: 0 converted .. gain_.size() - 1 dry
    bool toDry_ = false;
};

}  // namespace spindrift::lv2
