/*
 * Drives the plugin and the bare engine over the same signal so that tests can compare the two bit
 * for bit. A PluginLibrary yields the descriptor, a PluginInstance built on it owns the handle and
 * the control values, and run_plugin cuts the input into host buffers for it. run_engine produces
 * the reference in whole blocks, and delayed_equal lines the two up by the latency. The library
 * must outlive its instances, and an instance must be activated before it is run.
 */
#include "lv2_host.h"

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine.h"

namespace spindrift::lv2::test {

Stereo test_signal(size_t frames) {
    Stereo s;
    s.left.resize(frames);
    s.right.resize(frames);
    uint32_t noise = 12345;
    for (size_t n = 0; n < frames; ++n) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run and
        // platform.
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 give 0 up to just under 2, and the rest maps that to
        // -0.5..0.5: 12582912 becomes 1.5, then 0.5, then 0.25.
        const float burst =
            n < 2400 ? (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f) * 0.5f : 0.0f;
        const float t = static_cast<float>(n) / 48000.0f;
        s.left[n] = burst + 0.25f * std::sin(6.2831853f * 440.0f * t);
        s.right[n] = burst + 0.25f * std::sin(6.2831853f * 660.0f * t);
    }
    // Overwrites the first frame with full-scale impulses of opposite sign, so frames must be at
    // least 1.
    s.left[0] = 1.0f;
    s.right[0] = -1.0f;
    return s;
}

PluginLibrary::PluginLibrary(const std::string& bundle) : bundle_(bundle) {
    const std::string path = bundle_ + "/" + kPluginBinary;
    // RTLD_NOW resolves every function at load time, so a missing one fails here and not in the
    // middle of a run.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(dlerror());
    entry_ =
        reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(handle_, "lv2_descriptor"));
    if (!entry_) throw std::runtime_error(path + ": no lv2_descriptor");
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

const LV2_Descriptor* PluginLibrary::descriptor(uint32_t index) const { return entry_(index); }

namespace {
// Defaults as spindrift.ttl gives them, by port index.
constexpr std::array<float, kPortCount> kTurtleDefaults = {0, 0, 0, 0, 1, 0, 75, 100, 60, 0, 1, 0};
}  // namespace

LV2_Handle PluginInstance::try_instantiate(const PluginLibrary& library, double rate,
                                           const char* bundle, const LV2_Feature* const* features) {
    // LV2 wants a null-terminated feature array even when there are no features, so a null
    // argument becomes an empty list.
    static const LV2_Feature* const kNone[] = {nullptr};
    const LV2_Descriptor* desc = library.descriptor(0);
    return desc->instantiate(desc, rate, bundle, features ? features : kNone);
}

// LV2 requires the bundle path to end in a separator, hence the added slash.
PluginInstance::PluginInstance(const PluginLibrary& library, double rate,
                               const LV2_Feature* const* features)
    : desc_(library.descriptor(0)),
      handle_(try_instantiate(library, rate, (library.bundle() + "/").c_str(), features)),
      controls_(kTurtleDefaults) {
    if (!handle_) throw std::runtime_error("instantiate refused");
    // Control ports are bound once, to elements of controls_. set() therefore just writes the
    // array, and latency() reads what the plugin stored there; the array must not move while the
    // handle lives.
    for (uint32_t port = kOnOff; port < kPortCount; ++port) {
        desc_->connect_port(handle_, port, &controls_[port]);
    }
}

// LV2 demands deactivate before cleanup on an active instance.
PluginInstance::~PluginInstance() {
    if (active_) deactivate();
    desc_->cleanup(handle_);
}

void PluginInstance::activate() {
    desc_->activate(handle_);
    active_ = true;
}

void PluginInstance::deactivate() {
    desc_->deactivate(handle_);
    active_ = false;
}

// Audio ports are reconnected on every call because the caller's buffers move along the signal.
void PluginInstance::run(const float* inL, const float* inR, float* outL, float* outR,
                         uint32_t frames) {
    desc_->connect_port(handle_, kInLeft, const_cast<float*>(inL));
    desc_->connect_port(handle_, kInRight, const_cast<float*>(inR));
    desc_->connect_port(handle_, kOutLeft, outL);
    desc_->connect_port(handle_, kOutRight, outR);
    desc_->run(handle_, frames);
}

Stereo run_plugin(PluginInstance& plugin, const Stereo& in, const std::vector<uint32_t>& sizes,
                  const std::vector<ControlChange>& changes) {
    Stereo out{std::vector<float>(in.frames()), std::vector<float>(in.frames())};
    size_t done = 0;
    size_t next_change = 0;
    // Advances even on a call of 0 frames, so the cycle moves on; sizes needs at least one nonzero
    // entry or the loop would not end.
    for (size_t call = 0; done < in.frames(); ++call) {
        // Changes must be sorted by frame. With buffers of 100, a change at frame 150 is made
        // before the call that starts at 200.
        while (next_change < changes.size() && changes[next_change].frame <= done) {
            plugin.set(changes[next_change].port, changes[next_change].value);
            ++next_change;
        }
        size_t n = sizes[call % sizes.size()];
        if (n > in.frames() - done) n = in.frames() - done;
        plugin.run(in.left.data() + done, in.right.data() + done, out.left.data() + done,
                   out.right.data() + done, static_cast<uint32_t>(n));
        done += n;
    }
    return out;
}

Stereo run_engine(const Stereo& in, const std::array<int32_t, 8>& values,
                  const std::vector<ParamChange>& changes) {
    Module module(SPINDRIFT_MODULE_PATH);
    Instance instance(module);
    EXPECT_TRUE(instance.startSettled(values));
    Stereo out{std::vector<float>(in.frames()), std::vector<float>(in.frames())};
    float block[kBlockSamples];
    size_t next_change = 0;
    // Frames after the last whole block are not processed and stay zero in the output.
    for (size_t b = 0; (b + 1) * kBlockFrames <= in.frames(); ++b) {
        while (next_change < changes.size() && changes[next_change].block <= b) {
            instance.setParam(changes[next_change].param, changes[next_change].value);
            ++next_change;
        }
        const size_t base = b * kBlockFrames;
        for (int i = 0; i < kBlockFrames; ++i) {
            // The engine takes the whole left channel, then the whole right, and overwrites the
            // block with its output.
            block[i] = in.left[base + i];
            block[kBlockFrames + i] = in.right[base + i];
        }
        instance.process(block);
        for (int i = 0; i < kBlockFrames; ++i) {
            out.left[base + i] = block[i];
            out.right[base + i] = block[kBlockFrames + i];
        }
    }
    return out;
}

std::array<int32_t, 8> default_values() {
    Module module(SPINDRIFT_MODULE_PATH);
    std::array<int32_t, 8> values{};
    for (int i = 0; i < 8; ++i) values[i] = module.desc(i).defaultValue;
    // Must follow the loop, which has just stored the descriptor's own value here.
    values[fxparam::kOnOff] = kOnOffDefault;
    return values;
}

namespace {
// Comparing bits tells 0.0 from -0.0 and lets identical NaNs match, which == on floats would not.
uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
}  // namespace

::testing::AssertionResult delayed_equal(const Stereo& out, const Stereo& ref, size_t delay) {
    // delay must not exceed the length, as the subtraction below is unsigned. With a delay of one
    // block, a reference of ten blocks and five frames has nine blocks compared.
    if (out.frames() != ref.frames()) return ::testing::AssertionFailure() << "lengths differ";
    // The reference covers whole blocks only.
    const size_t compared = (ref.frames() - delay) / kBlockFrames * kBlockFrames;
    for (size_t n = 0; n < compared; ++n) {
        if (bits(out.left[n + delay]) != bits(ref.left[n]) ||
            bits(out.right[n + delay]) != bits(ref.right[n])) {
            return ::testing::AssertionFailure()
                   << "frame " << n << ": plugin " << out.left[n + delay] << ", "
                   << out.right[n + delay] << " against " << ref.left[n] << ", " << ref.right[n];
        }
    }
    for (size_t n = 0; n < delay; ++n) {
        if (out.left[n] != 0.0f || out.right[n] != 0.0f) {
            return ::testing::AssertionFailure() << "latency frame " << n << " is not silent";
        }
    }
    return ::testing::AssertionSuccess() << compared << " frames equal";
}

}  // namespace spindrift::lv2::test
