// Runs N instances of the module, each switched on and settled, for a number
// of blocks of noise, calling only the entry record's process routine: the
// instruction counters of bench/run difference two run lengths of this
// program, so everything but those calls cancels. With --time it also
// reports the wall time per block and instance, the mean and the fastest
// tenth of blocks.
//
//   block_driver [--module PATH] [--instances N] [--blocks M] [--mode 0..2] [--time]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "engine/engine.h"

namespace {

struct Options {
    std::string module = SPINDRIFT_MODULE_PATH;
    int instances = 1;
    int blocks = 100;
    int mode = 0;
    bool time = false;
};

[[noreturn]] void usage(const char* error) {
    if (error) std::fprintf(stderr, "block_driver: %s\n", error);
    std::fprintf(stderr,
                 "usage: block_driver [--module PATH] [--instances N] [--blocks M] [--mode 0..2] "
                 "[--time]\n");
    std::exit(2);
}

int positive(const char* text, int max) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || v < 0 || v > max) usage("bad number");
    return static_cast<int>(v);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage(("missing value for " + a).c_str());
            return argv[++i];
        };
        if (a == "--module") o.module = value();
        else if (a == "--instances") o.instances = positive(value(), 1024);
        else if (a == "--blocks") o.blocks = positive(value(), 100000000);
        else if (a == "--mode") o.mode = positive(value(), 2);
        else if (a == "--time") o.time = true;
        else if (a == "-h" || a == "--help") usage(nullptr);
        else usage(("unknown option " + a).c_str());
    }
    if (o.instances < 1) usage("--instances must be at least 1");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    try {
        spindrift::Module module(o.module);
        const FxRoutine process = module.desc(fxparam::kEntry).processRoutine;

        const spindrift_bench::NoiseBlocks noise;
        std::vector<std::unique_ptr<spindrift::Instance>> instances;
        for (int n = 0; n < o.instances; ++n) {
            instances.push_back(std::make_unique<spindrift::Instance>(module));
            if (!instances.back()->startSettled(spindrift_bench::measured_values(o.mode))) {
                std::fprintf(stderr, "block_driver: the switching did not come to rest\n");
                return 1;
            }
        }
        // Settled: no glide moves and nothing is posted, so calling the process
        // routine alone is what the engine's process() would do.
        // Each block is timed on its own too: on a shared machine the tenth
        // of blocks that ran fastest shows the routine's cost with less of
        // the other load in it than the mean does.
        std::vector<double> blockSeconds;
        blockSeconds.reserve(static_cast<size_t>(o.blocks));
        const auto start = std::chrono::steady_clock::now();
        for (int b = 0; b < o.blocks; ++b) {
            // Read only when timing: the instruction counts take no clock calls.
            const auto blockStart =
                o.time ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
            for (auto& inst : instances) {
                noise.copy_into(*inst, b);
                inst->call(process);
            }
            if (o.time) {
                const std::chrono::duration<double> d =
                    std::chrono::steady_clock::now() - blockStart;
                blockSeconds.push_back(d.count());
            }
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (o.time && o.blocks > 0) {
            const double perBlock = elapsed.count() / o.blocks / o.instances;
            const double budget =
                static_cast<double>(spindrift::kBlockFrames) / spindrift::kSampleRate;
            const double tenth = spindrift_bench::quantile(blockSeconds, 0.1);
            std::printf(
                "instances %d  blocks %d  ns/block/instance %.0f  core load %.2f%%  "
                "fastest tenth %.0f\n",
                o.instances, o.blocks, perBlock * 1e9, 100.0 * perBlock * o.instances / budget,
                tenth / o.instances * 1e9);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "block_driver: %s\n", e.what());
        return 1;
    }
    return 0;
}
