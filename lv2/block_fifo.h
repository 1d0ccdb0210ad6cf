// Turns host buffers of any length into the module's blocks of 64 stereo
// frames. One planar block serves as input and output FIFO: slot n holds the
// processed frame n of the previous block until the host's frame n of the
// current block replaces it, so every frame leaves exactly one block later.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine.h"

namespace spindrift::lv2 {

class BlockFifo {
public:
    // Frames between a frame entering and its processed frame leaving.
    static constexpr uint32_t kLatency = kBlockFrames;

    // Starts over with a silent block.
    void reset() {
        for (float& s : block_) s = 0.0f;
        fill_ = 0;
    }

    // Moves `frames` frames through; `processBlock(float* block)` runs on
    // every full block. Input and output may be the same buffers.
    template <class ProcessBlock>
    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames,
             ProcessBlock&& processBlock) {
        uint32_t done = 0;
        while (done < frames) {
            uint32_t n = kBlockFrames - fill_;
            if (n > frames - done) n = frames - done;
            exchange(inL + done, inR + done, outL + done, outR + done, n);
            done += n;
            if (fill_ == kBlockFrames) {
                processBlock(block_);
                fill_ = 0;
            }
        }
    }

private:
    // Four frames at a time, then one at a time; each group is read before
    // any of it is written, since the host's buffers may be the same ones,
    // and the compiler, not knowing, would otherwise move a sample at a time.
    void exchange(const float* inL, const float* inR, float* outL, float* outR, uint32_t n) {
        float* left = block_ + fill_;
        float* right = block_ + kBlockFrames + fill_;
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4)
            exchange_frames<4>(inL + i, inR + i, outL + i, outR + i, left + i, right + i);
        for (; i < n; ++i)
            exchange_frames<1>(inL + i, inR + i, outL + i, outR + i, left + i, right + i);
        fill_ += n;
    }

    template <uint32_t kFrames>
    static void exchange_frames(const float* inL, const float* inR, float* outL, float* outR,
                                float* left, float* right) {
        float l[kFrames], r[kFrames], oldL[kFrames], oldR[kFrames];
        std::memcpy(l, inL, sizeof l);
        std::memcpy(r, inR, sizeof r);
        std::memcpy(oldL, left, sizeof oldL);
        std::memcpy(oldR, right, sizeof oldR);
        std::memcpy(outL, oldL, sizeof oldL);
        std::memcpy(outR, oldR, sizeof oldR);
        std::memcpy(left, l, sizeof l);
        std::memcpy(right, r, sizeof r);
    }

    float block_[kBlockSamples] = {};
    uint32_t fill_ = 0;
};

}  // namespace spindrift::lv2
