// The plugin inside Debian's LV2 hosts (lv2apply, lv2bench), and installed
// by our script: lv2apply must give what `spindrift render` gives for the
// same file and settings, frame for frame after the reported latency.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine.h"
#include "lv2/ports.h"
#include "lv2_host.h"
#include "lv2_path.h"
#include "tests/support/audio_file.h"

namespace spindrift::lv2::test {
namespace {

namespace fs = std::filesystem;

// Not a whole number of blocks, so the file ends inside one.
constexpr size_t kFrames = 24000 + 17;

void write_wav(const std::string& path, const Stereo& s, int rate) {
    spindrift::test::Audio audio;
    audio.rate = rate;
    audio.samples.resize(2 * s.frames());
    for (size_t n = 0; n < s.frames(); ++n) {
        audio.at(n, 0) = s.left[n];
        audio.at(n, 1) = s.right[n];
    }
    spindrift::test::write_audio(path, audio);
}

Stereo read_wav(const std::string& path) {
    const spindrift::test::Audio audio = spindrift::test::read_audio(path);
    if (audio.channels != 2) throw std::runtime_error(path + ": not a stereo sound file");
    Stereo s;
    for (int64_t n = 0; n < audio.frames(); ++n) {
        s.left.push_back(audio.at(n, 0));
        s.right.push_back(audio.at(n, 1));
    }
    return s;
}

std::string input_file(int rate) {
    const std::string path = scratch_dir() + "/in" + std::to_string(rate) + ".wav";
    if (!fs::exists(path)) write_wav(path, test_signal(kFrames), rate);
    return path;
}

// Settings by port symbol; lv2apply takes them as "-c SYMBOL VALUE", the
// render tool as "--SYMBOL VALUE" (it knows the engine's names).
struct Case {
    const char* name;
    std::vector<std::pair<const char*, int>> controls;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"defaults", {}},  // both on: the plugin when inserted, the tool by its default
    {"on_defaults", {{"onoff", 1}}},
    {"off_defaults", {{"onoff", 0}}},
    {"hazard_mono", {{"onoff", 1}, {"mode", 2}, {"mono", 1}, {"dwell", 100}, {"wetmix", 100}}},
    {"critical_quiet_no_trail",
     {{"onoff", 1}, {"mode", 1}, {"gain", 30}, {"dwell", 10}, {"wetmix", 45}, {"trail", 0}}},
};

class ApplyTest : public ::testing::TestWithParam<Case> {};

TEST_P(ApplyTest, EqualsTheRenderToolAfterTheLatency) {
    const Case& c = GetParam();
    const std::string in = input_file(48000);
    const std::string out = scratch_dir() + "/" + c.name + ".lv2apply.wav";
    const std::string ref = scratch_dir() + "/" + c.name + ".render.wav";
    std::string apply = with_lv2_path() + "lv2apply -i " + in + " -o " + out;
    std::string render = std::string(SPINDRIFT_RENDER_TOOL) + " render " + in + " " + ref +
                         " --module " + SPINDRIFT_MODULE_PATH + " --tail 0 --format f32 --quiet";
    for (auto [symbol, value] : c.controls) {
        apply += " -c " + std::string(symbol) + " " + std::to_string(value);
        render += " --" + std::string(symbol) + " " + std::to_string(value);
    }
    apply += std::string(" ") + kPluginUri;
    const ProcessResult a = run_shell(apply);
    ASSERT_EQ(a.exitCode, 0) << apply << "\n" << a.err;
    const ProcessResult r = run_shell(render);
    ASSERT_EQ(r.exitCode, 0) << render << "\n" << r.err;

    const Stereo lv2 = read_wav(out);
    const Stereo rendered = read_wav(ref);
    ASSERT_EQ(lv2.frames(), kFrames);
    ASSERT_GE(rendered.frames(), kFrames);
    const size_t latency = kBlockFrames;  // one block, as the latency port says
    size_t differing = 0;
    for (size_t n = 0; n + latency < kFrames; ++n) {
        if (std::memcmp(&lv2.left[n + latency], &rendered.left[n], sizeof(float)) != 0 ||
            std::memcmp(&lv2.right[n + latency], &rendered.right[n], sizeof(float)) != 0) {
            if (differing++ == 0) ADD_FAILURE() << "first difference at render frame " << n;
        }
    }
    EXPECT_EQ(differing, 0u);
    for (size_t n = 0; n < latency; ++n) {
        EXPECT_EQ(lv2.left[n], 0.0f);
        EXPECT_EQ(lv2.right[n], 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Lv2Hosts, ApplyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the plugin's latency port says at `rate`, once it has run.
float reported_latency(double rate) {
    const PluginLibrary library(SPINDRIFT_LV2_BUNDLE);
    PluginInstance plugin(library, rate);
    plugin.activate();
    float frame[1] = {0.0f};
    plugin.run(frame, frame, frame, frame, 1);
    return plugin.latency();
}

// `in` through lv2apply at `rate`, with lv2apply's control options.
Stereo apply_at(int rate, const Stereo& in, const std::string& name, const std::string& controls) {
    const std::string inFile = scratch_dir() + "/" + name + std::to_string(rate) + ".wav";
    const std::string outFile = scratch_dir() + "/" + name + std::to_string(rate) + ".lv2apply.wav";
    write_wav(inFile, in, rate);
    const std::string apply =
        with_lv2_path() + "lv2apply -i " + inFile + " -o " + outFile + controls + " " + kPluginUri;
    const ProcessResult a = run_shell(apply);
    EXPECT_EQ(a.exitCode, 0) << apply << "\n" << a.err;
    return a.exitCode == 0 ? read_wav(outFile) : Stereo{};
}

// lv2apply at the commonest rates besides 48 kHz: the reverb is heard from
// the first frame, and an impulse comes out where the latency port says.
TEST(Lv2Hosts, ApplyRendersAtOtherRatesWithTheReportedLatency) {
    constexpr size_t kAt = 1000;
    for (int rate : {44100, 96000}) {
        SCOPED_TRACE(rate);
        Stereo impulse{std::vector<float>(kAt * 4), std::vector<float>(kAt * 4)};
        impulse.left[kAt] = impulse.right[kAt] = 0.5f;
        const Stereo out = apply_at(rate, impulse, "impulse", " -c onoff 0");
        ASSERT_EQ(out.frames(), impulse.frames());
        size_t peak = 0;
        for (size_t n = 0; n < out.frames(); ++n) {
            if (std::fabs(out.left[n]) > std::fabs(out.left[peak])) peak = n;
        }
        EXPECT_EQ(peak, kAt + static_cast<size_t>(reported_latency(rate)));

        // Burst, then silence: with the defaults the silence carries a tail.
        Stereo burst = test_signal(rate);  // one second
        for (size_t n = 2400; n < burst.frames(); ++n) burst.left[n] = burst.right[n] = 0.0f;
        const Stereo tail = apply_at(rate, burst, "burst", "");
        ASSERT_EQ(tail.frames(), burst.frames());
        double energy = 0.0;  // of the second half
        const size_t half = tail.frames() / 2;
        for (size_t n = half; n < tail.frames(); ++n) {
            energy += tail.left[n] * tail.left[n] + tail.right[n] * tail.right[n];
        }
        EXPECT_GT(std::sqrt(energy / static_cast<double>(2 * (tail.frames() - half))), 1e-3);
    }
}

TEST(Lv2Hosts, BenchRunsThePluginAtOddBlockSizes) {
    for (int block : {17, 64, 1000}) {
        const ProcessResult b = run_shell(with_lv2_path() + "lv2bench -n 96000 -b " +
                                          std::to_string(block) + " " + kPluginUri);
        EXPECT_EQ(b.exitCode, 0) << b.err;
        EXPECT_NE(b.out.find(kPluginUri), std::string::npos) << b.out << b.err;
    }
}

TEST(Lv2Hosts, InstallScriptPutsABundleThatLilvFinds) {
    const std::string prefix = scratch_dir() + "/installed";
    const ProcessResult i =
        run_shell(std::string(SPINDRIFT_SOURCE_DIR) + "/tools/install-lv2 --no-build --build " +
                  SPINDRIFT_BINARY_DIR + " --prefix " + prefix);
    ASSERT_EQ(i.exitCode, 0) << i.err;
    for (const char* f :
         {"manifest.ttl", "spindrift.ttl", "presets.ttl", kPluginBinary, kModuleFile}) {
        EXPECT_TRUE(fs::is_regular_file(prefix + "/spindrift.lv2/" + f)) << f;
    }
    const ProcessResult ls = run_shell("LV2_PATH=" + prefix + " lv2ls");
    EXPECT_EQ(ls.out, std::string(kPluginUri) + "\n") << ls.err;
    // Installing again replaces the bundle and leaves nothing else behind.
    ASSERT_EQ(
        run_shell(std::string(SPINDRIFT_SOURCE_DIR) + "/tools/install-lv2 --no-build --build " +
                  SPINDRIFT_BINARY_DIR + " --prefix " + prefix)
            .exitCode,
        0);
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(prefix)) entries += e.exists();
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace spindrift::lv2::test
