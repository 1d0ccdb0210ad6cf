// The LV2 plugin run through the LV2 C API by a host of our own: it must
// give what our engine gives when it drives the module directly, delayed by
// the reported latency, whatever the host's buffer sizes.
#include <gtest/gtest.h>
#include <lv2/log/log.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>

#include "engine.h"
#include "lv2/float_mode.h"
#include "lv2_host.h"

namespace spindrift::lv2::test {
namespace {

constexpr size_t kFrames = 16384;  // past both posted re-opens of a switch-on

PluginLibrary& library() {
    static PluginLibrary lib(SPINDRIFT_LV2_BUNDLE);
    return lib;
}

const Stereo& signal() {
    static const Stereo s = test_signal(kFrames);
    return s;
}

// Control values by port; ports not named keep their defaults.
struct Setting {
    const char* name;
    std::vector<std::pair<Port, int32_t>> controls;  // the rest keep defaults
};

void PrintTo(const Setting& setting, std::ostream* os) { *os << setting.name; }

void apply(PluginInstance& plugin, const Setting& setting) {
    for (auto [port, value] : setting.controls) plugin.set(port, static_cast<float>(value));
}

std::array<int32_t, 8> values_of(const Setting& setting) {
    std::array<int32_t, 8> values = default_values();
    for (auto [port, value] : setting.controls) {
        for (const ControlPort& cp : kControlPorts) {
            if (cp.port == port) values[cp.param] = value;
        }
    }
    return values;
}

Stereo render(const Setting& setting, const std::vector<uint32_t>& sizes) {
    PluginInstance plugin(library());
    apply(plugin, setting);
    plugin.activate();
    return run_plugin(plugin, signal(), sizes);
}

// render(), made once per process for each setting and buffer sizes: the
// render other renders are compared with, which several cases share.
const Stereo& reference_render(const Setting& setting, const std::vector<uint32_t>& sizes) {
    using Key = std::pair<std::vector<std::pair<Port, int32_t>>, std::vector<uint32_t>>;
    static std::map<Key, Stereo> made;
    Key key{setting.controls, sizes};
    auto found = made.find(key);
    if (found == made.end()) found = made.emplace(std::move(key), render(setting, sizes)).first;
    return found->second;
}

bool silent(const Stereo& s) {
    for (size_t n = 0; n < s.frames(); ++n) {
        if (s.left[n] != 0.0f || s.right[n] != 0.0f) return false;
    }
    return true;
}

// Captures what the plugin logs through the log feature.
struct LogCapture {
    std::string text;
    LV2_Log_Log log{this, printf_cb, vprintf_cb};
    LV2_Feature feature{LV2_LOG__log, &log};
    const LV2_Feature* features[2] = {&feature, nullptr};

    static int vprintf_cb(LV2_Log_Handle handle, LV2_URID, const char* fmt, va_list args) {
        char buf[512];
        const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
        static_cast<LogCapture*>(handle)->text += buf;
        return n;
    }
    static int printf_cb(LV2_Log_Handle handle, LV2_URID type, const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        const int n = vprintf_cb(handle, type, fmt, args);
        va_end(args);
        return n;
    }
};

// Limits the address space to what the process uses now less `less` bytes,
// for its lifetime: what is freed can be had again, not much more.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(size_t less) {
        getrlimit(RLIMIT_AS, &saved_);
        std::ifstream statm("/proc/self/statm");
        size_t pages = 0;
        statm >> pages;
        const rlimit limited{pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) - less,
                             saved_.rlim_max};
        setrlimit(RLIMIT_AS, &limited);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit saved_{};
};

TEST(Lv2Plugin, DescribesOnePluginUnderItsUri) {
    ASSERT_NE(library().descriptor(0), nullptr);
    EXPECT_STREQ(library().descriptor(0)->URI, kPluginUri);
    EXPECT_EQ(library().descriptor(1), nullptr);
}

TEST(Lv2Plugin, InstantiatesAt48kWithoutAnyFeature) {
    const std::string bundle = std::string(SPINDRIFT_LV2_BUNDLE) + "/";
    LV2_Handle h = PluginInstance::try_instantiate(library(), 48000.0, bundle.c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    library().descriptor(0)->cleanup(h);
}

// Any rate the converters can reach from 48 kHz (1/256..256 times) runs.
TEST(Lv2Plugin, RefusesOnlyRatesItCannotConvertThroughTheLog) {
    const std::string bundle = std::string(SPINDRIFT_LV2_BUNDLE) + "/";
    const struct {
        double rate;
        bool runs;
    } cases[] = {
        {44100.0, true}, {96000.0, true},   {47999.5, true},
        {8000.0, true},  {187.0, false},    {12300000.0, false},
        {0.0, false},    {-44100.0, false}, {std::numeric_limits<double>::quiet_NaN(), false}};
    for (const auto& c : cases) {
        LogCapture capture;
        LV2_Handle h =
            PluginInstance::try_instantiate(library(), c.rate, bundle.c_str(), capture.features);
        EXPECT_EQ(h != nullptr, c.runs) << c.rate;
        if (h) library().descriptor(0)->cleanup(h);
        if (!c.runs) {
            EXPECT_NE(capture.text.find(" Hz"), std::string::npos) << capture.text;
        }
    }
}

TEST(Lv2Plugin, RefusesABundleWithoutTheModule) {
    LogCapture capture;
    EXPECT_EQ(PluginInstance::try_instantiate(library(), 48000.0, "/nonexistent/bundle/",
                                              capture.features),
              nullptr);
    EXPECT_NE(capture.text.find("/nonexistent/bundle/" + std::string(kModuleFile)),
              std::string::npos)
        << capture.text;
}

TEST(Lv2Plugin, ReportsOneBlockOfLatency) {
    PluginInstance plugin(library());
    plugin.set(kLatency, -1.0f);
    plugin.activate();
    Stereo s = test_signal(5);
    plugin.run(s.left.data(), s.right.data(), s.left.data(), s.right.data(), 5);
    EXPECT_EQ(plugin.latency(), 64.0f);
}

// Host rates with converters in the path.
// Far below and above 48 kHz (300 Hz, 768 kHz) a converter owes more
// frames than it hands back per call.
const double kHostRates[] = {44100.0, 96000.0, 22050.0, 192000.0, 47999.5, 300.0, 768000.0};

// Switched off, the module passes its input through unchanged: an impulse
// comes out where the latency port says, converted there and back.
TEST(Lv2Plugin, ReportsTheLatencyAnImpulseTakesAtOtherRates) {
    constexpr size_t kAt = 300;
    for (double rate : kHostRates) {
        SCOPED_TRACE(rate);
        PluginInstance plugin(library(), rate);
        plugin.activate();
        const double most = 4.0 * kBlockFrames * std::max(1.0, rate / kSampleRate);
        const size_t frames = kAt + static_cast<size_t>(most) + kBlockFrames;
        Stereo in{std::vector<float>(frames), std::vector<float>(frames)};
        in.left[kAt] = 1.0f;
        in.right[kAt] = -0.5f;
        const Stereo out = run_plugin(plugin, in, {1, 17, 300, 64, 5});
        const size_t peak = static_cast<size_t>(
            std::max_element(out.left.begin(), out.left.end(),
                             [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
            out.left.begin());
        EXPECT_EQ(peak, kAt + static_cast<size_t>(plugin.latency()));
        // Above 48 kHz the impulse loses what lies beyond 24 kHz.
        EXPECT_NEAR(out.left[peak], std::min(1.0, kSampleRate / rate), 0.15);
        EXPECT_NEAR(out.right[peak] / out.left[peak], -0.5f, 1e-3f);
        // Not much more than the two converters' reach and one block.
        EXPECT_LT(plugin.latency(), most);
    }
}

// Settings that exercise every parameter and the three switch states.
const std::vector<Setting> kSettings = {
    {"defaults", {}},
    {"off", {{kOnOff, 0}}},
    {"on_critical_long", {{kOnOff, 1}, {kMode, 1}, {kDwell, 100}, {kGain, 40}, {kWetMix, 100}}},
    {"on_hazard_mono_short", {{kOnOff, 1}, {kMode, 2}, {kMono, 1}, {kDwell, 0}, {kWetMix, 0}}},
    {"on_without_trail", {{kOnOff, 1}, {kTrail, 0}, {kDwell, 33}, {kWetMix, 77}}},
    {"trail_only", {{kOnOff, 0}, {kTrail, 1}, {kGain, 0}}},
};

class SettingTest : public ::testing::TestWithParam<Setting> {};

TEST_P(SettingTest, MatchesTheEngineAfterTheLatency) {
    const Stereo out = render(GetParam(), {64});
    const Stereo ref = run_engine(signal(), values_of(GetParam()));
    EXPECT_TRUE(delayed_equal(out, ref, 64));
    EXPECT_FALSE(silent(ref));
}

INSTANTIATE_TEST_SUITE_P(Lv2Plugin, SettingTest, ::testing::ValuesIn(kSettings),
                         [](const auto& info) { return std::string(info.param.name); });

// Host buffer sizes, cycled; 0 is a run() call without frames.
const std::vector<std::vector<uint32_t>> kBufferSizes = {
    {17}, {1}, {63}, {65}, {4096}, {1, 0, 200, 17, 64, 3, 127, 1000},
};

class BufferSizeTest : public ::testing::TestWithParam<std::vector<uint32_t>> {};

TEST_P(BufferSizeTest, GivesTheSameOutputAsBlocksOf64) {
    const Setting& on = kSettings[2];
    EXPECT_TRUE(delayed_equal(render(on, GetParam()), reference_render(on, {64}), 0));
}

std::string sizes_name(const ::testing::TestParamInfo<std::vector<uint32_t>>& info) {
    std::string name = "frames";
    for (uint32_t n : info.param) name += "_" + std::to_string(n);
    return name;
}

INSTANTIATE_TEST_SUITE_P(Lv2Plugin, BufferSizeTest, ::testing::ValuesIn(kBufferSizes), sizes_name);

// Through the converters as well, the host's buffer sizes change nothing:
// the queue never runs short and the conversions do not depend on them.
TEST(Lv2Plugin, GivesTheSameOutputForEveryBufferSizeAtOtherRates) {
    const Setting& on = kSettings[2];
    for (double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        auto at_rate = [&](const std::vector<uint32_t>& sizes) {
            PluginInstance plugin(library(), rate);
            apply(plugin, on);
            plugin.activate();
            return run_plugin(plugin, signal(), sizes);
        };
        const Stereo ref = at_rate({64});
        EXPECT_FALSE(silent(ref));
        // One frame at a time is where the queue would first run short.
        for (const std::vector<uint32_t>& sizes : {kBufferSizes[1], kBufferSizes[5]}) {
            EXPECT_TRUE(delayed_equal(at_rate(sizes), ref, 0)) << sizes_name({sizes, 0});
        }
    }
}

// The frame at which the run() call starts that first sees a change made at
// `frame`: the first call starting there or later.
size_t call_start_at_or_after(const std::vector<uint32_t>& sizes, size_t frame) {
    size_t start = 0;
    for (size_t call = 0; start < frame; ++call) start += sizes[call % sizes.size()];
    return start;
}

struct Change {
    size_t frame;
    Port port;
    int32_t value;
};

// Switching on, changing every parameter, through Trail and Off and on
// again; dwell 20 and back inside one block must not reach the module.
// clang-format off
const std::vector<Change> kChanges = {
    {500, kOnOff, 0},  {1000, kOnOff, 1}, {3000, kDwell, 20}, {3000, kMode, 1},  {4000, kGain, 50},
    {4200, kWetMix, 90}, {5000, kMono, 1}, {6000, kOnOff, 0}, {8000, kTrail, 0},
    {9000, kOnOff, 1}, {10000, kDwell, 90}, {12500, kMode, 2}, {13000, kDwell, 20},
    {13001, kDwell, 90},
};
// clang-format on

// Only a block boundary reads the controls: of the changes before one, the
// last value of each parameter counts.
void set_at_block(std::vector<ParamChange>& params, ParamChange change) {
    for (ParamChange& p : params) {
        if (p.block == change.block && p.param == change.param) {
            p.value = change.value;
            return;
        }
    }
    params.push_back(change);
}

class ControlChangeTest : public ::testing::TestWithParam<std::vector<uint32_t>> {};

TEST_P(ControlChangeTest, ReachesTheModuleAtTheNextBlockBoundary) {
    const std::vector<uint32_t>& sizes = GetParam();
    std::vector<ControlChange> controls;
    std::vector<ParamChange> params;
    for (const Change& c : kChanges) {
        // A run() call sees the change only if it starts at or after its
        // frame; the block finishing first from there on applies it.
        const size_t start = call_start_at_or_after(sizes, c.frame);
        controls.push_back({c.frame, c.port, static_cast<float>(c.value)});
        for (const ControlPort& cp : kControlPorts) {
            if (cp.port == c.port) set_at_block(params, {start / kBlockFrames, cp.param, c.value});
        }
    }
    std::stable_sort(params.begin(), params.end(), [](const ParamChange& x, const ParamChange& y) {
        return x.block != y.block ? x.block < y.block : x.param < y.param;
    });
    PluginInstance plugin(library());
    plugin.activate();
    const Stereo out = run_plugin(plugin, signal(), sizes, controls);
    const Stereo ref = run_engine(signal(), default_values(), params);
    EXPECT_TRUE(delayed_equal(out, ref, 64));
}

INSTANTIATE_TEST_SUITE_P(Lv2Plugin, ControlChangeTest, ::testing::ValuesIn(kBufferSizes),
                         sizes_name);

TEST(Lv2Plugin, WorksInPlace) {
    const Setting& on = kSettings[2];
    PluginInstance plugin(library());
    apply(plugin, on);
    plugin.activate();
    Stereo s = signal();
    for (size_t done = 0; done < s.frames(); done += 17) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(17, s.frames() - done));
        plugin.run(s.left.data() + done, s.right.data() + done, s.left.data() + done,
                   s.right.data() + done, n);
    }
    EXPECT_TRUE(delayed_equal(s, render(on, {17}), 0));
}

// A host may send any float; the module sees the nearest value in range.
struct OutOfRange {
    Port port;
    float sent;
    int32_t seen;
};

TEST(Lv2Plugin, ClampsAndRoundsControlValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // clang-format off
    const OutOfRange cases[] = {
        {kDwell, 1000.0f, 100}, {kDwell, inf, 100}, {kGain, -5.0f, 0}, {kWetMix, nan, 0},
        {kMode, 7.0f, 2},       {kMode, 1.4f, 1},   {kMode, 1.6f, 2},  {kOnOff, 0.7f, 1},
        {kDwell, 49.5f, 50},
    };
    // clang-format on
    for (const OutOfRange& c : cases) {
        const Setting base{"", {{kOnOff, 1}}};
        PluginInstance plugin(library());
        apply(plugin, base);
        plugin.set(c.port, c.sent);
        plugin.activate();
        const Stereo out = run_plugin(plugin, signal(), {64});
        Setting expected = base;
        expected.controls.push_back({c.port, c.seen});
        EXPECT_TRUE(delayed_equal(out, reference_render(expected, {64}), 0))
            << "port " << c.port << " sent " << c.sent;
    }
}

TEST(Lv2Plugin, StartsAfreshWhenActivatedAgain) {
    const Setting& on = kSettings[0];
    PluginInstance plugin(library());
    apply(plugin, on);
    plugin.activate();
    const Stereo first = run_plugin(plugin, signal(), {100});
    plugin.deactivate();
    plugin.activate();
    const Stereo second = run_plugin(plugin, signal(), {100});
    EXPECT_TRUE(delayed_equal(second, first, 0));
}

// The plugin sets only the controls that changed since it last set them;
// activation starts an instance from the controls' values at that moment, so
// a control set back afterwards to a value set before still reaches it.
TEST(Lv2Plugin, AppliesAControlSetBackAfterActivation) {
    const Setting base{"", {{kOnOff, 1}, {kDwell, 20}}};
    PluginInstance reused(library());
    apply(reused, base);
    reused.activate();
    run_plugin(reused, signal(), {64});
    reused.set(kDwell, 90.0f);
    reused.deactivate();
    reused.activate();
    reused.set(kDwell, 20.0f);
    const Stereo out = run_plugin(reused, signal(), {64});

    PluginInstance fresh(library());
    apply(fresh, base);
    fresh.set(kDwell, 90.0f);
    fresh.activate();
    fresh.set(kDwell, 20.0f);
    EXPECT_TRUE(delayed_equal(out, run_plugin(fresh, signal(), {64}), 0));
}

// A burst of noise, then silence: what follows the burst is the reverb's.
Stereo burst_then_silence(size_t frames) {
    Stereo s = test_signal(frames);
    for (size_t n = 2400; n < frames; ++n) s.left[n] = s.right[n] = 0.0f;
    return s;
}

double rms(const Stereo& s, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t n = from; n < to; ++n) sum += s.left[n] * s.left[n] + s.right[n] * s.right[n];
    return std::sqrt(sum / (2.0 * static_cast<double>(to - from)));
}

// Activation settles the switching: the first frames the host sends get
// their reverb, where a plain switch-on would open the voices only after
// half a second.
TEST(Lv2Plugin, ReverbsFromTheFirstFrameAfterActivation) {
    for (double rate : {48000.0, 44100.0, 96000.0}) {
        SCOPED_TRACE(rate);
        PluginInstance plugin(library(), rate);
        plugin.activate();
        const Stereo out = run_plugin(plugin, burst_then_silence(12000), {256});
        EXPECT_GT(rms(out, 4000, 12000), 1e-3);
    }
}

// On/Off is the host's bypass switch, and bypassing keeps the module's own
// switching: with Trail on the tail rings out, with Trail off it stops.
TEST(Lv2Plugin, BypassLetsTheTailRingOutOnlyWithTrail) {
    const struct {
        int32_t trail;
        bool ringsOut;
    } cases[] = {{1, true}, {0, false}};
    for (double rate : {48000.0, 44100.0}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, trail " << c.trail);
            PluginInstance plugin(library(), rate);
            plugin.set(kTrail, static_cast<float>(c.trail));
            plugin.activate();
            const Stereo out =
                run_plugin(plugin, burst_then_silence(16000), {128}, {{4800, kOnOff, 0.0f}});
            // After the fade of 768 frames and the latency.
            const double after = rms(out, 7000, 16000);
            if (c.ringsOut) {
                EXPECT_GT(after, 1e-3);
            } else {
                EXPECT_EQ(after, 0.0);
            }
        }
    }
}

// An activation that cannot build its instance (here: the address space
// is used up, and a changed control needs a new settled instance) says so
// and gives silence, not the last instance's sound; the next activation
// starts afresh.
TEST(Lv2Plugin, IsSilentAfterAFailedActivationUntilTheNext) {
#ifdef SPINDRIFT_UNDER_QEMU
    GTEST_SKIP() << "qemu-aarch64 keeps address-space limits to itself; runs in the native build";
#endif
    const Stereo in = burst_then_silence(8192);
    LogCapture capture;
    PluginInstance plugin(library(), 48000.0, capture.features);
    plugin.activate();
    const Stereo first = run_plugin(plugin, in, {100});
    plugin.deactivate();
    plugin.set(kDwell, 30.0f);
    {
        const AddressSpaceLimit limit(kDelayMemoryMinBytes / 2);
        plugin.activate();
    }
    EXPECT_NE(capture.text.find("cannot activate"), std::string::npos) << capture.text;
    EXPECT_TRUE(silent(run_plugin(plugin, in, {100})));
    plugin.deactivate();
    plugin.set(kDwell, 75.0f);
    plugin.activate();
    EXPECT_TRUE(delayed_equal(run_plugin(plugin, in, {100}), first, 0));
}

// Subnormal input: under the host's flush-to-zero mode it would read as 0.
TEST(Lv2Plugin, KeepsSubnormalsWhenTheHostFlushesThemAndRestoresItsMode) {
    Stereo in = signal();
    for (size_t n = 0; n < in.frames(); ++n) {
        in.left[n] *= 1e-39f;
        in.right[n] *= 1e-39f;
    }
    const Setting& on = kSettings[2];
    PluginInstance plugin(library());
    apply(plugin, on);
    plugin.activate();
    const FloatControl host = float_control() | kFlushToZeroBits;
    Stereo out{std::vector<float>(in.frames()), std::vector<float>(in.frames())};
    for (size_t done = 0; done < in.frames(); done += 256) {
        set_float_control(host);
        plugin.run(in.left.data() + done, in.right.data() + done, out.left.data() + done,
                   out.right.data() + done, 256);
        const FloatControl after = float_control();
        set_float_control(kDefaultFloatControl);
        ASSERT_EQ(after, host);
    }
    const Stereo ref = run_engine(in, values_of(on));
    EXPECT_TRUE(delayed_equal(out, ref, 64));
    EXPECT_FALSE(silent(ref));
}

// Hosts run separate instances on separate threads at once.
TEST(Lv2Plugin, InstancesOnTwoThreadsStayIndependent) {
    const Setting& a = kSettings[2];
    const Setting& b = kSettings[3];
    Stereo outA, outB;
    std::thread ta([&] { outA = render(a, {17}); });
    std::thread tb([&] { outB = render(b, {31}); });
    ta.join();
    tb.join();
    EXPECT_TRUE(delayed_equal(outA, run_engine(signal(), values_of(a)), 64));
    EXPECT_TRUE(delayed_equal(outB, run_engine(signal(), values_of(b)), 64));
}

size_t seconds(double rate, double s) { return static_cast<size_t>(s * rate); }

bool all_finite(const Stereo& s) {
    for (size_t n = 0; n < s.frames(); ++n) {
        if (!std::isfinite(s.left[n]) || !std::isfinite(s.right[n])) return false;
    }
    return true;
}

size_t count(const std::string& text, const std::string& what) {
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++found;
    return found;
}

// A block of non-finite samples, or of finite ones too loud for the reverb,
// costs that block and nothing more: every output sample stays finite, it
// is logged once, and an impulse after it gets its reverb within a second.
TEST(Lv2Plugin, StaysFiniteAndRecoversAfterANonFiniteBlock) {
    const float kInf = std::numeric_limits<float>::infinity();
    const float kBad[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 3.4e38f, -3.4e38f};
    for (double rate : {48000.0, 96000.0}) {
        // Silence, a block of bad samples at 0.25 s, an impulse at 0.3 s.
        const size_t frames = seconds(rate, 1.25);
        Stereo clean{std::vector<float>(frames), std::vector<float>(frames)};
        const size_t bad = seconds(rate, 0.25), impulse = seconds(rate, 0.3);
        clean.left[impulse] = clean.right[impulse] = 0.5f;
        PluginInstance reference(library(), rate);
        reference.activate();
        const double heard = rms(run_plugin(reference, clean, {256}), impulse, clean.frames());
        for (float value : kBad) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << value);
            Stereo in = clean;
            for (size_t n = bad; n < bad + kBlockFrames; ++n) in.left[n] = in.right[n] = value;
            LogCapture capture;
            PluginInstance plugin(library(), rate, capture.features);
            plugin.activate();
            const Stereo out = run_plugin(plugin, in, {256});
            EXPECT_TRUE(all_finite(out));
            EXPECT_NEAR(rms(out, impulse, out.frames()) / heard, 1.0, 0.4);
            const size_t input = count(capture.text, "non-finite input");
            const size_t output = count(capture.text, "output became non-finite");
            EXPECT_LE(input, 1u) << capture.text;
            EXPECT_LE(output, 1u) << capture.text;
            EXPECT_GE(input + output, 1u) << capture.text;
            if (!std::isfinite(value)) {
                EXPECT_EQ(output, 0u) << capture.text;
            }
        }
    }
}

// A 30 kHz tone and pink noise at 96 kHz, at -6 dBFS at most, fading in over
// 50 ms so that their start carries nothing into the audible band.
Stereo tone_30k(size_t frames) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / 96000.0;
        const double fadeIn = t < 0.05 ? 0.5 - 0.5 * std::cos(M_PI * t / 0.05) : 1.0;
        s.left[n] = static_cast<float>(0.5 * fadeIn * std::sin(2.0 * M_PI * 30000.0 * t));
        s.right[n] = static_cast<float>(0.5 * fadeIn * std::cos(2.0 * M_PI * 30000.0 * t));
    }
    return s;
}

Stereo pink_noise(size_t frames) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    uint32_t seed = 99;
    for (std::vector<float>* channel : {&s.left, &s.right}) {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0;
        for (float& x : *channel) {
            seed = seed * 1664525u + 1013904223u;
            const double white = static_cast<double>(static_cast<int32_t>(seed)) * 0x1p-31;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            x = static_cast<float>(0.1 * (b0 + b1 + b2 + white * 0.1848));
        }
    }
    return s;
}

Stereo slice(const Stereo& s, size_t from, size_t to) {
    return {std::vector<float>(s.left.begin() + static_cast<ptrdiff_t>(from),
                               s.left.begin() + static_cast<ptrdiff_t>(to)),
            std::vector<float>(s.right.begin() + static_cast<ptrdiff_t>(from),
                               s.right.begin() + static_cast<ptrdiff_t>(to))};
}

// How far out[n + delay] is from in[n], from frame `from` on: the RMS of the
// difference in dB against the input's, -inf when equal.
double difference_db(const Stereo& out, const Stereo& in, size_t delay, size_t from) {
    double difference = 0.0, input = 0.0;
    for (size_t n = from; n + delay < out.frames(); ++n) {
        const double l = out.left[n + delay] - in.left[n], r = out.right[n + delay] - in.right[n];
        difference += l * l + r * r;
        input += double{in.left[n]} * in.left[n] + double{in.right[n]} * in.right[n];
    }
    return 10.0 * std::log10(difference / input);
}

// At other rates than 48 kHz, switched off and its fade over, the plugin
// gives the host's input itself, delayed by the latency it reports: nothing
// of the round trip through 48 kHz remains, not even what lies above 24 kHz.
TEST(Lv2Plugin, SwitchedOffPassesTheInputThroughAtTheHostsRate) {
    constexpr double kRate = 96000.0;
    const size_t frames = seconds(kRate, 0.8);
    const struct {
        const char* name;
        Stereo in;
    } signals[] = {{"30 kHz", tone_30k(frames)}, {"pink noise", pink_noise(frames)}};
    const struct {
        const char* name;
        float onoffAtStart;
        std::vector<ControlChange> changes;
    } switches[] = {
        {"inserted off", 0.0f, {}},
        {"switched off without trail",
         1.0f,
         {{seconds(kRate, 0.1), kTrail, 0.0f}, {seconds(kRate, 0.1), kOnOff, 0.0f}}},
    };
    for (const auto& signal : signals) {
        for (const auto& sw : switches) {
            SCOPED_TRACE(testing::Message() << signal.name << ", " << sw.name);
            PluginInstance plugin(library(), kRate);
            plugin.set(kOnOff, sw.onoffAtStart);
            plugin.activate();
            const Stereo out = run_plugin(plugin, signal.in, {1, 300, 64, 17, 1000}, sw.changes);
            const size_t latency = static_cast<size_t>(plugin.latency());
            ASSERT_EQ(latency, 316u);
            // Quiet for 100 ms after the switch's fade of 768 frames at
            // 48 kHz, then the dry path's fade of 10 ms.
            const size_t from = seconds(kRate, 0.45);
            const Stereo expected = slice(signal.in, from, frames - latency);
            const Stereo got = slice(out, from + latency, frames);
            EXPECT_TRUE(got.left == expected.left && got.right == expected.right)
                << "the difference from the input is "
                << difference_db(out, signal.in, latency, from) << " dB";
        }
    }
}

// The band below 20 kHz of a 96 kHz signal: a windowed-sinc low-pass of 255
// taps (Blackman-Harris window), passing up to 19 kHz and down by 90 dB and
// more from 23 kHz.
std::vector<double> audible_band(const std::vector<float>& x) {
    constexpr int kTaps = 255, kMid = kTaps / 2;
    constexpr double kCutoff = 21000.0 / 96000.0;  // of the rate
    std::array<double, kTaps> h{};
    for (int k = 0; k < kTaps; ++k) {
        const double m = k - kMid, w = 2.0 * M_PI * k / (kTaps - 1);
        const double window =
            0.35875 - 0.48829 * std::cos(w) + 0.14128 * std::cos(2 * w) - 0.01168 * std::cos(3 * w);
        h[k] = window * (m == 0 ? 2.0 * kCutoff : std::sin(2.0 * M_PI * kCutoff * m) / (M_PI * m));
    }
    // The taps are symmetric: each pair of samples they weigh alike is added first.
    std::vector<double> y(x.size());
    for (size_t n = kTaps; n < x.size(); ++n) {
        double sum = h[kMid] * x[n - kMid];
        for (int k = 0; k < kMid; ++k) sum += h[k] * (double{x[n - k]} + x[n - (kTaps - 1 - k)]);
        y[n] = sum;
    }
    return y;
}

double peak_db(const std::vector<double>& x, size_t from, size_t to) {
    double most = 0.0;
    for (size_t n = from; n < to; ++n) most = std::max(most, std::fabs(x[n]));
    return 20.0 * std::log10(most);
}

// The dry path takes over and gives way by a crossfade: a -6 dBFS tone at
// 30 kHz, which the converted path cuts, fades in when the plugin has gone
// quiet switched off and out when it is switched on again, putting no more
// than -100 dBFS into the band below 20 kHz. Cut off at once, the same tone
// puts far more there.
TEST(Lv2Plugin, SwitchesBetweenTheDryAndConvertedPathsWithoutAClick) {
    constexpr double kRate = 96000.0;
    constexpr double kBoundDb = -100.0;
    const size_t frames = seconds(kRate, 0.9), switchOn = seconds(kRate, 0.4);
    const Stereo in = tone_30k(frames);
    PluginInstance plugin(library(), kRate);
    plugin.set(kOnOff, 0.0f);
    plugin.activate();
    const Stereo out = run_plugin(plugin, in, {128}, {{switchOn, kOnOff, 1.0f}});
    const size_t latency = static_cast<size_t>(plugin.latency());
    // Dry (the tone heard) between the two fades, converted (no tone) after.
    EXPECT_NEAR(rms(out, switchOn - 1000, switchOn), 0.5 / std::sqrt(2.0), 0.01);
    EXPECT_LT(rms(out, switchOn + latency + 2000, frames), 1e-4);
    for (const std::vector<float>* channel : {&out.left, &out.right}) {
        EXPECT_LT(peak_db(audible_band(*channel), 0, frames), kBoundDb);
    }
    std::vector<float> cut = in.left;
    std::fill(cut.begin() + static_cast<ptrdiff_t>(switchOn), cut.end(), 0.0f);
    EXPECT_GT(peak_db(audible_band(cut), 0, frames), kBoundDb + 30.0);
}

}  // namespace
}  // namespace spindrift::lv2::test
