// What the benchmark drivers share: the settled state they measure and the
// noise they feed.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "tests/support/test_input.h"

namespace spindrift_bench {

// On, trail on, the Arena running (Dwell 75, Gain 100, WetMix 60): every
// stage of the block routine works.
inline spindrift::ParamValues measured_values(int mode) { return {1, 0, mode, 75, 100, 60, 0, 1}; }

// Blocks of full-scale noise, handed out in turn.
class NoiseBlocks {
public:
    NoiseBlocks() : blocks_(kCount) {
        spindrift_test::InputSource source(1);
        for (auto& b : blocks_) source.fill(spindrift_test::Input::FullScaleNoise, 0, b.data());
    }

    void copy_into(spindrift::Instance& instance, int block) const {
        std::memcpy(instance.audioBuffer(), blocks_[block % kCount].data(), sizeof blocks_[0]);
    }

private:
    static constexpr int kCount = 16;
    std::vector<std::array<float, spindrift_test::kInputSamples>> blocks_;
};

// The value that a share q of the times lie below (0.1: the fastest tenth).
inline double quantile(std::vector<double> times, double q) {
    auto at = times.begin() + static_cast<long>(q * static_cast<double>(times.size() - 1));
    std::nth_element(times.begin(), at, times.end());
    return *at;
}

}  // namespace spindrift_bench
