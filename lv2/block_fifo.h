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
    // Four frames at a time, each read before any of them is written: the
    // host's buffers may be the same ones, and the compiler, not knowing,
    // would otherwise move one sample at a time.
    void exchange(const float* inL, const float* inR, float* outL, float* outR, uint32_t n) {
        float* left = block_ + fill_;
        float* right = block_ + kBlockFrames + fill_;
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4) {
            float l[4], r[4], oldL[4], oldR[4];
            std::memcpy(l, inL + i, sizeof l);
            std::memcpy(r, inR + i, sizeof r);
            std::memcpy(oldL, left + i, sizeof oldL);
            std::memcpy(oldR, right + i, sizeof oldR);
            std::memcpy(outL + i, oldL, sizeof oldL);
            std::memcpy(outR + i, oldR, sizeof oldR);
            std::memcpy(left + i, l, sizeof l);
            std::memcpy(right + i, r, sizeof r);
        }
        for (; i < n; ++i) {
            const float l = inL[i];
            const float r = inR[i];
            outL[i] = left[i];
            outR[i] = right[i];
            left[i] = l;
            right[i] = r;
        }
        fill_ += n;
    }

    float block_[kBlockSamples] = {};
    uint32_t fill_ = 0;
};

}  // namespace spindrift::lv2
