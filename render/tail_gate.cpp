/*
 * Sums squared samples into steps per channel and slides a window over the latest step energies,
 * closing at the first permitted step boundary where both channels' sums lie under the floor.
 * Steps may span calls to take(), which accepts no frames once closed.
 */
#include "tail_gate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace spindrift::render {

TailGate::TailGate(int rate)
    : stepFrames_(size_t(std::max<long>(1, std::lround(kTailStepSeconds * rate)))),
      windowSteps_(size_t(std::lround(kTailWindowSeconds / kTailStepSeconds))),
      firstEndStep_(windowSteps_ + size_t(std::lround(kReverbOnsetSeconds / kTailStepSeconds))),
      floorEnergy_(double(stepFrames_ * windowSteps_) * std::pow(10.0, kTailFloorDbfs / 10.0)) {}

size_t TailGate::take(const float* stereo, size_t frames) {
    size_t f = 0;
    while (f < frames && !closed_) {
        for (int c = 0; c < 2; ++c) stepEnergy_[c] += double(stereo[2 * f + c]) * stereo[2 * f + c];
        ++f;
        if (++inStep_ == stepFrames_) end_step();
    }
    return f;
}

void TailGate::end_step() {
    bool below = true;
    for (int c = 0; c < 2; ++c) {
        steps_[c].push_back(stepEnergy_[c]);
        if (steps_[c].size() > windowSteps_) steps_[c].pop_front();
        stepEnergy_[c] = 0;
        below = below && std::accumulate(steps_[c].begin(), steps_[c].end(), 0.0) < floorEnergy_;
    }
    inStep_ = 0;
    ++stepsTaken_;
    // Step 20 is the earliest end (10 onset steps plus 10 window steps), so both deques are full
    // by then.
    closed_ = below && stepsTaken_ >= firstEndStep_;
}

std::optional<double> TailGate::level_dbfs() const {
    if (steps_[0].size() < windowSteps_) return std::nullopt;
    double loudest = 0;
    for (int c = 0; c < 2; ++c)
        loudest = std::max(loudest, std::accumulate(steps_[c].begin(), steps_[c].end(), 0.0));
    const double meanSquare = loudest / double(stepFrames_ * windowSteps_);
    return meanSquare > 0 ? 10.0 * std::log10(meanSquare)
                          : -std::numeric_limits<double>::infinity();
}

}  // namespace spindrift::render
