// Real-time sample-rate conversion of interleaved stereo frames with
// libsamplerate, whose processing call allocates nothing and takes no lock
// (libsoxr's grows its buffers as it goes).
#pragma once

#include <cstddef>
#include <memory>

#include <samplerate.h>

namespace spindrift::lv2 {

class RateConverter {
public:
    // Throws std::runtime_error when libsamplerate refuses the ratio.
    RateConverter(double fromRate, double toRate);

    struct Step {
        size_t used;  // input frames taken
        size_t made;  // output frames written
    };
    // Converts what fits into `capacity` output frames. The converter keeps
    // the input its filter still needs, so output lags input (see lag()).
    Step convert(const float* in, size_t frames, float* out, size_t capacity);

    // Starts over as if new.
    void reset();

    // The most output frames it can owe at any moment against the ideal
    // count of input frames times the ratio. Output frame k is the input at
    // k / ratio exactly: apart from this lag, the conversion has no delay.
    double lag() const { return lag_; }

private:
    double measure_lag();

    struct Delete {
        void operator()(SRC_STATE* state) const { src_delete(state); }
    };
    std::unique_ptr<SRC_STATE, Delete> state_;
    double ratio_;
    double lag_ = 0.0;
};

}  // namespace spindrift::lv2
