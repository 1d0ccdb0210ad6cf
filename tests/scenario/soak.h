// The soak: random sessions through our engine, every block checked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace spindrift_test {

struct SoakResult {
    uint64_t hash = 0;   // FNV-1a over every output sample's bits
    int64_t blocks = 0;  // blocks run
    int64_t sessions = 0;
    double peak = 0;       // largest |output sample|
    double peakBound = 0;  // the bound at the block of that peak
    std::string failure;   // empty when every check passed
};

struct SoakProgress {
    int64_t blocks;
    int64_t sessions;
};

// Runs `blocks` blocks of the scenario of `seed`. After every block: finite
// output (the inputs are all finite) within OutputBound's bound. Stops at the
// first failure, described in `failure`.
SoakResult run_soak(const std::string& modulePath, uint32_t seed, int64_t blocks,
                    const std::function<void(const SoakProgress&)>& progress = {});

// Reports a memory fault (a guard page hit) with the block it happened in,
// then ends the process.
void report_faults();

}  // namespace spindrift_test
