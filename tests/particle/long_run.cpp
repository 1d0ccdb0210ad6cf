#include "long_run.h"

#include <cmath>

#include "fx_package.h"
#include "signal.h"
#include "tests/support/fnv1a.h"

namespace particle_test {

namespace {

using spindrift::Instance;
namespace fx = fxparam;

// 48000 / 64 blocks per second.
constexpr int kBlocksPerSecond = spindrift::kSampleRate / kFrames;

// The parameter changes of one segment, made at its start.
struct Segment {
    int seconds;
    int mode, onOff, trail, dwell, gain, wetMix, mono;
};

// Mode by Mode with the effect on, then its trail, fully off, and on again.
// clang-format off
constexpr Segment kScript[] = {
    {20, 0, 1, 1, 75, 100, 60, 0},
    {15, 0, 1, 1, 20, 70, 100, 1},
    {20, 1, 1, 1, 90, 100, 60, 0},
    {15, 1, 1, 0, 40, 30, 95, 0},
    {20, 2, 1, 1, 100, 100, 50, 0},
    {10, 2, 0, 1, 100, 100, 50, 0},  // trail: the tail rings out
    {5, 2, 0, 0, 100, 100, 50, 0},   // fully off
    {15, 0, 1, 1, 60, 85, 75, 1},
};
// clang-format on

// Noise bursts of a quarter second with rests between, and a click each second.
Block input_block(Noise& noise, int64_t block) {
    const int64_t inSecond = block % kBlocksPerSecond;
    Block b = inSecond < kBlocksPerSecond / 4 ? noise.block(0.4f) : Block{};
    if (inSecond == kBlocksPerSecond / 2) {
        b[0] = 0.9f;
        b[kFrames] = -0.9f;
    }
    return b;
}

void apply(Instance& instance, const Segment& s) {
    instance.setParam(fx::kMode, s.mode);
    instance.setParam(fx::kDwell, s.dwell);
    instance.setParam(fx::kGain, s.gain);
    instance.setParam(fx::kWetMix, s.wetMix);
    instance.setParam(fx::kMono, s.mono);
    instance.setParam(fx::kTrail, s.trail);
    instance.setParam(fx::kOnOff, s.onOff);
}

}  // namespace

LongRunResult render_long_run(const std::string& modulePath) {
    spindrift::Module module(modulePath);
    Instance instance(module, spindrift::InstanceOptions{});
    instance.init();

    Noise noise(20261221);
    Fnv1a hash;
    LongRunResult result{0, 0, true};
    for (const Segment& s : kScript) {
        apply(instance, s);
        for (int n = 0; n < s.seconds * kBlocksPerSecond; ++n) {
            Block b = input_block(noise, result.blocks++);
            instance.process(b.data());
            for (float v : b) {
                hash.add(bits(v));
                result.finite &= std::isfinite(v);
            }
        }
    }
    result.hash = hash.value();
    return result;
}

}  // namespace particle_test
