// The output's peak level: measured on the way to the file, reported when
// it lies over full scale, and what --normalize does with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frame_sink.h"

namespace spindrift::render {

// Passes frames on to another sink and keeps their largest magnitude.
class PeakMeter final : public FrameSink {
public:
    explicit PeakMeter(FrameSink& next) : next_(next) {}
    void write(const float* stereo, size_t frames) override;
    float peak() const { return peak_; }

private:
    FrameSink& next_;
    float peak_ = 0.0f;
};

double to_dbfs(double amplitude);

// The gain that brings `peak` to `targetDbfs`; 1 for a silent render.
double normalizing_gain(float peak, double targetDbfs);

// Empty when the peak is at or under full scale; otherwise a warning that
// gives the level and what to do about it. `clipped` counts the samples an
// integer format clipped (0 for float and lossy formats).
std::string over_full_scale_warning(float peak, int64_t clipped);

}  // namespace spindrift::render
