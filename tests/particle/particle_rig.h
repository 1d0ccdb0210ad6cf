// A module instance driven through our host engine, with the comb-line
// layout and small helpers the particle tests share.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/engine.h"
#include "signal.h"
#include "slot_map.h"

namespace particle_test {

// The comb lines as laid out in the delay memory: byte offset from its
// start, and wrap length in bytes.
inline constexpr int kLines = 8;
inline constexpr std::array<int32_t, kLines> kLineStart = {0,      76800,  106044, 142164,
                                                           181236, 277836, 335872, 407356};
inline constexpr std::array<int32_t, kLines> kLineBytes = {19856, 29244, 36120, 39072,
                                                           96600, 58036, 71484, 77960};
inline constexpr int32_t kArenaStart = 485316;
inline constexpr int32_t kLine0Room = 76800;

class Rig {
public:
    explicit Rig(size_t delayBytes = kDelayMemoryMinBytes)
        : module_(std::make_unique<spindrift::Module>(SPINDRIFT_MODULE_PATH)),
          instance_(*module_, spindrift::InstanceOptions{delayBytes, 1.0f}) {
        instance_.init();
    }

    spindrift::Instance& instance() { return instance_; }
    FxSlot* params() { return instance_.params()->slot; }
    FxSlot* state() { return instance_.state()->slot; }

    void setF(int slot, float v) { params()[slot].f = v; }
    void setI(int slot, int32_t v) { params()[slot].i = v; }

    // The float at a byte offset of comb line k.
    float* line(int k, int32_t offset = 0) {
        return reinterpret_cast<float*>(instance_.delayBase() + kLineStart[k] + offset);
    }

    void process(Block& block) { instance_.process(block.data()); }
    Block process_silence() {
        Block b{};
        process(b);
        return b;
    }

private:
    std::unique_ptr<spindrift::Module> module_;
    spindrift::Instance instance_;
};

}  // namespace particle_test
