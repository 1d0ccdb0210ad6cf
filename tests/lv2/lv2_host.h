// A small LV2 host for the tests: loads the plugin binary from a bundle with
// dlopen and drives it through the LV2 C API, as an audio host would.
#pragma once

#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lv2/ports.h"

namespace spindrift::lv2::test {

struct Stereo {
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
};

// A deterministic test signal: an impulse, a noise burst, and a sine on the
// left against a different sine on the right, so that the channels differ.
Stereo test_signal(size_t frames);

// The plugin binary of a bundle, loaded once.
class PluginLibrary {
public:
    explicit PluginLibrary(const std::string& bundle);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& bundle() const { return bundle_; }
    const LV2_Descriptor* descriptor(uint32_t index) const;

private:
    std::string bundle_;
    void* handle_ = nullptr;
    const LV2_Descriptor* (*entry_)(uint32_t) = nullptr;
};

// One plugin instance with every port connected; controls start at the
// Turtle description's defaults.
class PluginInstance {
public:
    // Throws when instantiate refuses; use try_instantiate to see a refusal.
    PluginInstance(const PluginLibrary& library, double rate = 48000.0,
                   const LV2_Feature* const* features = nullptr);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    static LV2_Handle try_instantiate(const PluginLibrary& library, double rate, const char* bundle,
                                      const LV2_Feature* const* features);

    void set(Port port, float value) { controls_[port] = value; }
    float latency() const { return controls_[kLatency]; }

    void activate();
    void deactivate();
    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames);

private:
    const LV2_Descriptor* desc_;
    LV2_Handle handle_;
    std::array<float, kPortCount> controls_{};
    bool active_ = false;
};

// A control change made before the run() call that starts at `frame`.
struct ControlChange {
    size_t frame;
    Port port;
    float value;
};

// Runs `in` through an active instance with host buffers of `sizes` frames,
// cycled; a size of 0 is a run() call with no frames. Changes are made before
// the first run() call that starts at or after their frame.
Stereo run_plugin(PluginInstance& plugin, const Stereo& in, const std::vector<uint32_t>& sizes,
                  const std::vector<ControlChange>& changes = {});

// The module driven directly by our engine: startSettled() with `values`,
// then one setParam per change before the block that `block` numbers.
struct ParamChange {
    size_t block;
    int32_t param;
    int32_t value;
};
Stereo run_engine(const Stereo& in, const std::array<int32_t, 8>& values,
                  const std::vector<ParamChange>& changes = {});

// The plugin's defaults, by descriptor index: the descriptors' own, but on.
std::array<int32_t, 8> default_values();

// Bit patterns equal frame for frame: out[n + delay] against ref[n].
::testing::AssertionResult delayed_equal(const Stereo& out, const Stereo& ref, size_t delay);

}  // namespace spindrift::lv2::test
