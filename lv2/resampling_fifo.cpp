#include "resampling_fifo.h"

#include <cmath>

#include "finite.h"

namespace spindrift::lv2 {

namespace {

// Host frames the queue must hold in advance so that no run() call finds it
// short: the host frames the input conversion owes, the 48 kHz frames that
// wait for their block to fill, the frames the output conversion owes, and
// one more for rounding.
uint32_t starting_silence(double hostRate, const RateConverter& toModule,
                          const RateConverter& toHost) {
    const double toHostRatio = hostRate / kSampleRate;
    const double owed = (toModule.lag() + (kBlockFrames - 1)) * toHostRatio + toHost.lag() + 1.0;
    return static_cast<uint32_t>(std::ceil(owed));
}

// The dry path's crossfade: long enough to move a tone above the converted
// band in and out without a click, short beside the switch's own glides.
uint32_t fade_frames(double hostRate) {
    return static_cast<uint32_t>(std::lround(0.01 * hostRate));
}

}  // namespace

ResamplingFifo::ResamplingFifo(double hostRate)
    : toModule_(hostRate, kSampleRate),
      toHost_(kSampleRate, hostRate),
      latency_(starting_silence(hostRate, toModule_, toHost_)),
      dry_(latency_, fade_frames(hostRate)),
      hostFrames_(2 * kChunkFrames),
      moduleFrames_(2 * kStageFrames),
      hostBound_(2 * kStageFrames) {
    // At the fullest, just before a call takes its frames: the starting
    // silence, the call's own frames and what one block converts to.
    const size_t perBlock = static_cast<size_t>(std::ceil(kBlockFrames * hostRate / kSampleRate));
    queue_.resize(2 * (latency_ + kChunkFrames + perBlock + 2));
    reset();
}

void ResamplingFifo::reset() {
    toModule_.reset();
    toHost_.reset();
    dry_.reset();
    tookNonFinite_ = false;
    std::fill(std::begin(block_), std::end(block_), 0.0f);
    fill_ = 0;
    std::fill(queue_.begin(), queue_.end(), 0.0f);
    queueFront_ = 0;
    queueSize_ = latency_;
}

void ResamplingFifo::interleave(const float* left, const float* right, uint32_t n) {
    float* out = hostFrames_.data();
    for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    if (zero_non_finite(out, 2 * size_t{n})) tookNonFinite_ = true;
}

bool ResamplingFifo::gather(const float* frame) {
    block_[fill_] = frame[0];
    block_[kBlockFrames + fill_] = frame[1];
    if (++fill_ < kBlockFrames) return false;
    fill_ = 0;
    return true;
}

void ResamplingFifo::convert_back() {
    float frames[kBlockSamples];
    for (int i = 0; i < kBlockFrames; ++i) {
        frames[2 * i] = block_[i];
        frames[2 * i + 1] = block_[kBlockFrames + i];
    }
    for (size_t used = 0, made = kStageFrames;
         used < size_t(kBlockFrames) || made == kStageFrames;) {
        const RateConverter::Step s = toHost_.convert(frames + 2 * used, kBlockFrames - used,
                                                      hostBound_.data(), kStageFrames);
        if (s.used == 0 && s.made == 0) break;
        used += s.used;
        made = s.made;
        put(hostBound_.data(), s.made);
    }
}

// Never fuller than its size (see the constructor); a frame that found it
// full would be lost rather than written over one not yet taken.
void ResamplingFifo::put(const float* frames, size_t n) {
    const size_t capacity = queue_.size() / 2;
    n = std::min(n, capacity - queueSize_);
    for (size_t i = 0; i < n; ++i) {
        const size_t at = (queueFront_ + queueSize_ + i) % capacity;
        queue_[2 * at] = finite_or_zero(frames[2 * i]);
        queue_[2 * at + 1] = finite_or_zero(frames[2 * i + 1]);
    }
    queueSize_ += n;
}

// The starting silence keeps the queue from running short; were it short,
// the missing frames would be silence.
void ResamplingFifo::take(float* left, float* right, uint32_t n) {
    const size_t capacity = queue_.size() / 2;
    const size_t available = std::min<size_t>(n, queueSize_);
    for (size_t i = 0; i < available; ++i) {
        const size_t at = (queueFront_ + i) % capacity;
        left[i] = queue_[2 * at];
        right[i] = queue_[2 * at + 1];
    }
    for (size_t i = available; i < n; ++i) left[i] = right[i] = 0.0f;
    queueFront_ = (queueFront_ + available) % capacity;
    queueSize_ -= available;
}

}  // namespace spindrift::lv2
