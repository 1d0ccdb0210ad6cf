// The module's process routine, one 64-frame block per iteration, through our
// host engine with the effect on and its lines full. "realtime" is seconds of
// audio per second of CPU time: the real-time factor.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

#include "engine.h"

namespace {

using Block = std::array<float, spindrift::kBlockSamples>;

Block noise_block(std::mt19937& rng) {
    Block b;
    for (float& s : b) s = static_cast<float>(static_cast<int32_t>(rng())) * 0x1p-32f;
    return b;
}

void BM_ProcessBlock(benchmark::State& state) {
    spindrift::Module module(SPINDRIFT_MODULE_PATH);
    spindrift::Instance instance(module);
    instance.init();
    instance.setParam(fxparam::kMode, static_cast<int32_t>(state.range(0)));
    instance.setParam(fxparam::kOnOff, 1);

    std::mt19937 rng(1);
    std::array<Block, 16> input;
    for (Block& b : input) b = noise_block(rng);
    Block block;
    // Past the taps' and the Arena's re-opening, with sound in every line.
    for (int n = 0; n < 2000; ++n) {
        block = input[n % input.size()];
        instance.process(block.data());
    }

    size_t n = 0;
    for (auto _ : state) {
        block = input[n++ % input.size()];
        instance.process(block.data());
        benchmark::DoNotOptimize(block.data());
    }
    const double blockSeconds =
        static_cast<double>(spindrift::kBlockFrames) / spindrift::kSampleRate;
    state.counters["realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * blockSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessBlock)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2);

}  // namespace
