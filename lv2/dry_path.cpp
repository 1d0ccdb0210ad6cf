/*
 * Each input frame goes into a ring, and the frame it replaces comes out one ring length later.
 * mix() then moves the fade by one step and blends that delayed frame into the output. The ring
 * also fills while the converted side plays, so a fade to dry starts on current input.
 */
#include "dry_path.h"

#include <algorithm>
#include <cmath>

namespace spindrift::lv2 {

DryPath::DryPath(uint32_t delayFrames, uint32_t fadeFrames)
    : line_(2 * size_t{std::max(delayFrames, 1u)}), gain_(size_t{std::max(fadeFrames, 1u)} + 1) {
    // At least 1, since the table holds two gains or more. With fadeFrames 4 the gains are 0,
    // 0.146, 0.5, 0.854 and 1.
    const double last = static_cast<double>(gain_.size() - 1);
    for (size_t k = 0; k < gain_.size(); ++k)
        gain_[k] = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * static_cast<double>(k) / last));
    gain_.front() = 0.0f;
    gain_.back() = 1.0f;
}

void DryPath::reset() {
    std::fill(line_.begin(), line_.end(), 0.0f);
    at_ = 0;
    fade_ = 0;
    toDry_ = false;
}

void DryPath::mix(const float* in, float* outL, float* outR, uint32_t n) {
    const size_t frames = line_.size() / 2;
    for (uint32_t i = 0; i < n; ++i) {
        const float dryL = line_[2 * at_];
        const float dryR = line_[2 * at_ + 1];
        line_[2 * at_] = in[2 * i];
        line_[2 * at_ + 1] = in[2 * i + 1];
        if (++at_ == frames) at_ = 0;

        const uint32_t last = static_cast<uint32_t>(gain_.size() - 1);
        // One step per frame either way, so a selection reversed mid-fade turns back from the
        // current gain without a jump.
        if (toDry_ && fade_ < last) ++fade_;
        if (!toDry_ && fade_ > 0) --fade_;
        if (fade_ == last) {
            outL[i] = dryL;
            outR[i] = dryR;
        } else if (fade_ > 0) {
            const float g = gain_[fade_];
            outL[i] += g * (dryL - outL[i]);
            outR[i] += g * (dryR - outR[i]);
        }
    }
}

}  // namespace spindrift::lv2
