/*
 * Measures the peak of the stereo frames passing through to the next sink, and turns it into a
 * gain or a warning. The peak is that of the whole render only after the last write.
 */
#include "peak.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace spindrift::render {

void PeakMeter::write(const float* stereo, size_t frames) {
    // Two samples per frame, left and right interleaved, share one peak.
    for (size_t i = 0; i < 2 * frames; ++i) peak_ = std::max(peak_, std::fabs(stereo[i]));
    next_.write(stereo, frames);
}

double to_dbfs(double amplitude) { return 20.0 * std::log10(amplitude); }

double normalizing_gain(float peak, double targetDbfs) {
    // A peak of 0.5 with a target of -1 dBFS gives 0.891 / 0.5, about 1.78. Silence would divide
    // by zero, so it keeps a gain of 1.
    return peak > 0.0f ? std::pow(10.0, targetDbfs / 20.0) / double(peak) : 1.0;
}

std::string over_full_scale_warning(float peak, int64_t clipped) {
    if (!(peak > 1.0f)) return {};
    char text[400];
    const char* remedy =
        "--normalize brings the peak to 0 dBFS (--normalize -1 to -1 dBFS), or lower "
        "--fader, --gain or --wetmix";
    if (clipped > 0) {
        std::snprintf(text, sizeof text,
                      "%lld samples clipped to full scale: the render peaks at %+.2f dBFS; %s",
                      static_cast<long long>(clipped), to_dbfs(peak), remedy);
    } else {
        std::snprintf(
            text, sizeof text,
            "the output peaks at %+.2f dBFS, over full scale: a player or a conversion to integer "
            "samples will clip it; %s",
            to_dbfs(peak), remedy);
    }
    return text;
}

}  // namespace spindrift::render
