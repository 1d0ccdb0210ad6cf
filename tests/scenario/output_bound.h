// An upper bound on the magnitude of every output sample of one instance,
// derived from the gains and filter coefficients in its parameter block and
// the peak of its input so far (output_bound.cpp gives the derivation).
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine.h"

namespace spindrift_test {

class OutputBound {
public:
    explicit OutputBound(const spindrift::Instance& instance) : instance_(instance) {}

    // Takes in the slots' current values and the input's peak: call after the
    // host's actions before a block, and after the block.
    void observe(float inputPeak = 0.0f);

    // Valid for every output sample since the instance was initialised;
    // infinite when a loop gain reaches 1.
    double bound() const;

private:
    const spindrift::Instance& instance_;
    std::array<double, 192> env_{};        // largest |slot| seen, per parameter slot
    std::array<double, 4> envOneMinus_{};  // |1 - effectFade|, |1 - arenaXfade|
    struct Filter {
        std::array<uint32_t, 5> bits{};
        double l1 = 0;  // largest L1 norm seen
    };
    std::array<Filter, 10> filters_{};
    double inputPeak_ = 0;
};

}  // namespace spindrift_test
