// The block FIFO for hosts at other rates than the module's: host frames are
// converted to 48 kHz, gathered into the module's blocks of 64 frames,
// converted back and queued for the host. The queue starts with enough
// silence that it never runs dry, whatever the host's buffer sizes; that
// silence is the whole latency, since neither conversion delays the signal
// beyond the frames it holds back. Beside the conversions runs the dry path:
// the host's input delayed by that latency, which can take the output's
// place (see DryPath).
//
// Non-finite host input enters as 0, and a non-finite frame out of the
// conversion back leaves as 0, so that neither converter keeps one in its
// filter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "dry_path.h"
#include "engine.h"
#include "rate_converter.h"

namespace spindrift::lv2 {

class ResamplingFifo {
public:
    // Throws std::runtime_error for a rate the converters cannot serve.
    explicit ResamplingFifo(double hostRate);

    // Host frames between a frame entering and its processed frame leaving.
    uint32_t latency() const { return latency_; }

    // Fades the output to the dry path (true) or back to the converted one.
    void selectDry(bool dry) { dry_.select(dry); }
    bool dry() const { return dry_.selected(); }

    // Whether non-finite input has met the FIFO since the last call.
    bool tookNonFinite() { return std::exchange(tookNonFinite_, false); }

    // Starts over: fresh converters, a silent block, the queue at its
    // starting silence.
    void reset();

    // Moves `frames` host frames through; `processBlock(float* block)` runs
    // on every full block of 48 kHz frames. Input and output may be the same
    // buffers.
    template <class ProcessBlock>
    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames,
             ProcessBlock&& processBlock) {
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = std::min(frames - done, kChunkFrames);
            interleave(inL + done, inR + done, n);
            // The converter takes input ahead of the output it owes: it is
            // asked again, for nothing new, while it fills the stage.
            for (size_t used = 0, made = kStageFrames; used < n || made == kStageFrames;) {
                const RateConverter::Step s = toModule_.convert(
                    hostFrames_.data() + 2 * used, n - used, moduleFrames_.data(), kStageFrames);
                if (s.used == 0 && s.made == 0) break;
                used += s.used;
                made = s.made;
                for (size_t i = 0; i < s.made; ++i) {
                    if (gather(moduleFrames_.data() + 2 * i)) {
                        processBlock(block_);
                        convert_back();
                    }
                }
            }
            take(outL + done, outR + done, n);
            dry_.mix(hostFrames_.data(), outL + done, outR + done, n);
            done += n;
        }
    }

private:
    static constexpr uint32_t kChunkFrames = 256;  // host frames converted at a time
    static constexpr size_t kStageFrames = 1024;   // converter output per call

    void interleave(const float* left, const float* right, uint32_t n);
    bool gather(const float* frame);  // true when the block is full
    void convert_back();
    void put(const float* frames, size_t n);
    void take(float* left, float* right, uint32_t n);

    RateConverter toModule_;
    RateConverter toHost_;
    uint32_t latency_;
    DryPath dry_;
    std::vector<float> hostFrames_;    // one chunk of host input, interleaved
    std::vector<float> moduleFrames_;  // 48 kHz frames from the input conversion, interleaved
    std::vector<float> hostBound_;     // host frames from the output conversion, interleaved
    float block_[kBlockSamples] = {};
    uint32_t fill_ = 0;
    bool tookNonFinite_ = false;
    // Host frames waiting to go out, interleaved, in a ring.
    std::vector<float> queue_;
    size_t queueFront_ = 0;
    size_t queueSize_ = 0;
};

}  // namespace spindrift::lv2
