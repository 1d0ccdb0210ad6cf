// A rig for driving the Arena alone through our host engine: one instance of
// the real module, initialised, with the Arena region placed behind the comb
// lines as the block routine places it, and helpers to run Fx_SUB_Arena on a
// block and to read recorded host calls as text.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "slot_map.h"

namespace arena_test {

inline uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

inline spindrift::Module& module() {
    static spindrift::Module m(SPINDRIFT_MODULE_PATH);
    return m;
}

template <class T>
T* sym(const char* name) {
    return static_cast<T*>(module().symbol(name));
}

inline FxRoutine routine(const char* name) { return module().fn<FxRoutine>(name); }

struct ArenaRig {
    explicit ArenaRig(size_t delayBytes = kDelayMemoryMinBytes)
        : inst(module(), spindrift::InstanceOptions{delayBytes, 1.0f}) {
        inst.init();
        place_region();
    }

    // As the block routine does at the start of every block.
    void place_region() {
        uint8_t* base = inst.delayBase() + kCombRegionBytes;
        uint8_t* end = inst.delayBase() + inst.delaySize();
        store_pointer(inst.params(), param::arenaBase, base);
        store_pointer(inst.params(), param::arenaEnd, end);
        inst.params()->slot[param::arenaSize].i = static_cast<int32_t>(end - base);
    }

    uint8_t* regionBase() { return inst.delayBase() + kCombRegionBytes; }
    int32_t regionBytes() { return inst.params()->slot[param::arenaSize].i; }
    float* regionFloats() { return reinterpret_cast<float*>(regionBase()); }

    FxSlot& p(int slot) { return inst.params()->slot[slot]; }
    FxSlot& s(int slot) { return inst.state()->slot[slot]; }

    // Fx_SUB_Arena on one planar block, in place, through the host's buffer.
    void run(float* block) {
        float* buffer = inst.host()->audioBuffer;
        for (int i = 0; i < 128; ++i) buffer[i] = block[i];
        inst.call(routine("Fx_SUB_Arena"));
        for (int i = 0; i < 128; ++i) block[i] = buffer[i];
    }

    // The Arena open and recirculating with its in-use values, set directly
    // (no glides): the decay table's targets, the gate open, some early signal.
    void open_directly(float mix, float outLv) {
        const float* decay = sym<const float>("Fx_SUB_Arena_decay_tbl");
        for (int k = 0; k < 4; ++k) p(param::arenaDecay + k).f = decay[k];
        p(param::arenaDiffFf).f = decay[4];
        p(param::arenaDiffFb).f = decay[5];
        p(param::arenaTankIn).f = 1.0f;
        p(param::arenaOpen).f = 1.0f;
        p(param::arenaMix).f = mix;
        p(param::arenaOutLv).f = outLv;
    }

    spindrift::Instance inst;
};

// A deterministic test signal: noise bursts with silent gaps.
class Signal {
public:
    explicit Signal(uint32_t seed) : state_(seed) {}
    void block(float* out) {
        for (int i = 0; i < 128; ++i) {
            state_ = state_ * 1664525u + 1013904223u;
            const bool on = ((frame_ + (i & 63)) / 3000) % 3 != 2;
            const float v = static_cast<float>(static_cast<int32_t>(state_) >> 8) * 0x1p-23f;
            out[i] = on ? v * 0.5f : 0.0f;
        }
        frame_ += 64;
    }

private:
    uint32_t state_;
    uint64_t frame_ = 0;
};

// Recorded host calls as text, without the rampTick calls.
inline std::vector<std::string> service_calls(const spindrift::Instance& inst) {
    std::vector<std::string> out;
    for (const auto& c : inst.calls())
        if (c.name != "rampTick") out.push_back(c.str());
    return out;
}

}  // namespace arena_test
