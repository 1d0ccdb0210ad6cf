// The LV2 plugin as any host may drive it, loaded from the build tree's
// bundle through lv2_descriptor: an activation per input, at a sample rate
// the input picks (a usual one or any value; it may refuse a rate, but not
// the module's own), then runs of any length from 0 frames up, control
// values of any bits (NaN, infinities, far outside the ports' ranges),
// input samples of any bits, buffers in place or apart, and deactivation
// with reactivation between runs. The output must stay finite.
//
// At the usual rates one instance serves every input, as a host keeps a
// plugin between uses: each input starts with activate(), which puts the
// settled state back instead of settling again (the slow part), so that
// inputs go many times faster. Other rates get an instance of their own.
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_target.h"
#include "lv2/ports.h"

namespace {

using namespace spindrift::lv2;
using spindrift::fuzz::require;

// The longest run() of an input and the most runs: enough to cross many
// blocks and the module's posted re-opens, few enough to keep inputs fast.
constexpr uint32_t kMaxFrames = 2048;
constexpr size_t kMaxRuns = 32;
// Rates a host may ask for; the first is the module's own.
constexpr std::array<double, 6> kRates = {48000, 44100, 96000, 22050, 8000, 192000};
const std::string kBundle = SPINDRIFT_LV2_BUNDLE "/";

// What one run() of the input asks for.
enum Flag : uint8_t {
    kInPlace = 1,      // outputs connected to the input buffers
    kReactivate = 2,   // deactivate() and activate() before the run
    kNewControls = 4,  // seven control values follow the frame count
    kWildSample = 8,   // then a frame and a sample of any bits put there
};

// The plugin, kept mapped until the process ends: libFuzzer's coverage
// counters live in it, and libFuzzer cannot take them back. (The fuzz build
// leaves the module, which the plugin loads and unloads with its instances,
// uninstrumented.)
class PluginLibrary {
public:
    PluginLibrary() : handle_(dlopen((kBundle + kPluginBinary).c_str(), RTLD_NOW | RTLD_NODELETE)) {
        require(handle_ != nullptr, "the plugin loads");
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle_, "lv2_descriptor"));
        require(entry != nullptr, "the plugin exports lv2_descriptor");
        descriptor_ = entry(0);
        require(descriptor_ != nullptr, "the plugin describes itself");
    }
    ~PluginLibrary() { dlclose(handle_); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const LV2_Descriptor& descriptor() const { return *descriptor_; }

private:
    void* handle_;
    const LV2_Descriptor* descriptor_ = nullptr;
};

// Reads the input from the front; past its end everything reads as zero.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return next_ >= size_; }
    uint8_t byte() { return empty() ? 0 : data_[next_++]; }
    uint32_t u16() { return byte() | uint32_t(byte()) << 8; }
    float f32() {
        uint32_t bits = u16() | u16() << 16;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
};

// An instance with its control ports and latency port connected.
class PluginInstance {
public:
    PluginInstance(const LV2_Descriptor& d, double rate) : d_(d) {
        const LV2_Feature* const none[] = {nullptr};
        handle_ = d_.instantiate(&d_, rate, kBundle.c_str(), none);
        if (handle_ == nullptr) return;
        for (const ControlPort& cp : kControlPorts)
            d_.connect_port(handle_, cp.port, &controls[cp.port]);
        d_.connect_port(handle_, kLatency, &latency);
    }
    ~PluginInstance() {
        if (handle_ != nullptr) d_.cleanup(handle_);
    }
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    LV2_Handle handle() const { return handle_; }

    std::array<float, kPortCount> controls{};
    float latency = -1.0f;

private:
    const LV2_Descriptor& d_;
    LV2_Handle handle_;
};

// The kept instance of a usual rate, or `own`, made for another rate.
PluginInstance& instance_for(const LV2_Descriptor& d, double rate,
                             std::unique_ptr<PluginInstance>& own) {
    static std::array<std::unique_ptr<PluginInstance>, kRates.size()> kept;
    for (size_t i = 0; i < kRates.size(); ++i) {
        if (rate != kRates[i]) continue;
        if (!kept[i]) kept[i] = std::make_unique<PluginInstance>(d, rate);
        return *kept[i];
    }
    own = std::make_unique<PluginInstance>(d, rate);
    return *own;
}

// The host's sample rate: a usual one, or any float at all.
double rate_of(Bytes& in) {
    const uint8_t pick = in.byte();
    return pick < 0x80 ? kRates[pick % kRates.size()] : in.f32();
}

// Audio of full scale at most, the same for every input.
void fill_noise(std::vector<float>& samples, uint32_t& seed) {
    for (float& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = float(int32_t(seed)) * 0x1p-31f;
    }
}

bool all_finite(const float* samples, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        if (!std::isfinite(samples[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const PluginLibrary library;
    const LV2_Descriptor& d = library.descriptor();
    Bytes in(data, size);
    const double rate = rate_of(in);
    std::unique_ptr<PluginInstance> own;
    PluginInstance& instance = instance_for(d, rate, own);
    if (instance.handle() == nullptr) {
        require(rate != kRates[0], "the plugin runs at 48 kHz");
        return 0;
    }
    const LV2_Handle h = instance.handle();

    std::vector<float> inLeft(kMaxFrames), inRight(kMaxFrames), outLeft(kMaxFrames),
        outRight(kMaxFrames);
    std::array<float, kPortCount>& controls = instance.controls;
    controls = {};
    instance.latency = -1.0f;
    d.activate(h);

    uint32_t seed = 1;
    for (size_t run = 0; run < kMaxRuns && !in.empty(); ++run) {
        const uint8_t flags = in.byte();
        const uint32_t frames = in.u16() % (kMaxFrames + 1);
        if (flags & kNewControls) {
            for (const ControlPort& cp : kControlPorts) controls[cp.port] = in.f32();
        }
        if (flags & kReactivate) {
            d.deactivate(h);
            d.activate(h);
        }
        fill_noise(inLeft, seed);
        fill_noise(inRight, seed);
        if (flags & kWildSample) {
            const uint32_t frame = in.u16() % kMaxFrames;
            (in.byte() & 1 ? inRight : inLeft)[frame] = in.f32();
        }
        float* left = flags & kInPlace ? inLeft.data() : outLeft.data();
        float* right = flags & kInPlace ? inRight.data() : outRight.data();
        d.connect_port(h, kInLeft, inLeft.data());
        d.connect_port(h, kInRight, inRight.data());
        d.connect_port(h, kOutLeft, left);
        d.connect_port(h, kOutRight, right);
        d.run(h, frames);
        require(instance.latency >= 0.0f, "run() reports the latency");
        require(all_finite(left, frames) && all_finite(right, frames), "the output is finite");
    }
    d.deactivate(h);
    return 0;
}
