// The same command gives the same bytes in every build: each case's output
// is checked against the SHA-256 recorded in golden.sha256, which both the
// native and the AArch64 build must reproduce.
//
// After an intended change of the module's sound, regenerate the file with
//   SPINDRIFT_UPDATE_GOLDEN=1 ctest --test-dir <native build> -R RenderGolden
// then run the AArch64 build's tests, which must agree with it unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "audio_fixtures.h"
#include "tests/support/case_name.h"
#include "tool_runner.h"

namespace spindrift::render::test {
namespace {

struct GoldenCase {
    const char* name;
    int inputChannels;              // 0: the command's own signal
    std::vector<std::string> args;  // "IN", "OUT" and "MOVES" stand for files of the case
    const char* moves;
};

// Short 48 kHz renders that cover the parameters, the output types and
// automation. The renders were recorded from the moment of switch-on. (Renders
// through the resampler are not bit-identical across builds; see
// docs/render.md.)
// clang-format off
const std::vector<GoldenCase> kCases = {
    {"demo", 0, {"render", "--demo", "OUT.wav", "--tail", "1", "--from-switch-on"}, ""},
    {"ir-hazard", 0, {"ir", "OUT.wav", "--mode", "hazard", "--dwell", "30", "--wetmix", "100", "--tail", "1.5"}, ""},
    {"stereo-mono-s24", 2, {"render", "IN", "OUT.wav", "--mono", "on", "--gain", "50", "--format", "s24", "--tail", "0.5", "--from-switch-on"}, ""},
    {"mono-automation", 1, {"render", "IN", "OUT.wav", "--mode", "critical", "--automation", "MOVES", "--tail", "1",
      "--from-switch-on"},
     "0.1 dwell 20\n0.2 wetmix 90\n0.25 mode stable\n0.3 mono on\n0.4 effect off\n0.6 effect on\n0.8 fader 0.7\n"},
    {"flac", 0, {"ir", "OUT.flac", "--dwell", "100", "--tail", "0.5"}, ""},
    {"aiff", 0, {"ir", "OUT.aiff", "--trail", "off", "--gain", "0", "--tail", "0.5"}, ""},
};
// clang-format on

std::map<std::string, std::string> read_golden() {
    std::map<std::string, std::string> hashes;
    std::istringstream in(read_text(SPINDRIFT_RENDER_GOLDEN));
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string hash, name;
        fields >> hash >> name;
        hashes[name] = hash;
    }
    return hashes;
}

std::string render_case(const GoldenCase& c, const TempDir& dir) {
    std::string out;
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
        if (a == "IN") {
            write_audio(dir.file("in.wav"), test_signal(48000, c.inputChannels, 24000));
            args.push_back(dir.file("in.wav"));
        } else if (a == "MOVES") {
            write_text(dir.file("moves.txt"), c.moves);
            args.push_back(dir.file("moves.txt"));
        } else if (a.starts_with("OUT")) {
            out = dir.file(c.name + a.substr(3));
            args.push_back(out);
        } else {
            args.push_back(a);
        }
    }
    args.push_back("-q");
    ProcessResult run = run_tool(args);
    EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
    return sha256_of(out);
}

TEST(RenderGolden, OutputsMatchTheirRecordedHashes) {
    const bool update = std::getenv("SPINDRIFT_UPDATE_GOLDEN") != nullptr;
    const std::map<std::string, std::string> golden = read_golden();
    std::ostringstream fresh;
    fresh << "# SHA-256 of the render tool's output for the cases of golden_test.cpp.\n"
             "# Regenerate: SPINDRIFT_UPDATE_GOLDEN=1 ctest --test-dir <native build> -R "
             "RenderGolden\n";
    for (const GoldenCase& c : kCases) {
        TempDir dir;
        std::string hash = render_case(c, dir);
        fresh << hash << "  " << c.name << "\n";
        if (update) continue;
        auto expected = golden.find(c.name);
        ASSERT_NE(expected, golden.end()) << "no recorded hash for " << c.name;
        EXPECT_EQ(hash, expected->second) << c.name;
    }
    if (update) {
        std::ofstream(SPINDRIFT_RENDER_GOLDEN) << fresh.str();
        GTEST_SKIP() << "rewrote " << SPINDRIFT_RENDER_GOLDEN;
    }
}

// Renders that come out the same however the render's threads happen to be
// scheduled: each is run several times and every run must give the first
// run's bytes. Through the resampler too, whose bits only other builds may
// change.
struct RepeatedCase {
    const char* name;
    int inputRate;                  // 0: the command's own signal
    std::vector<std::string> args;  // "@NAME": the file NAME of the case (in_dir)
};

// clang-format off
const std::vector<RepeatedCase> kRepeated = {
    {"ir", 0, {"ir", "@out.wav", "--tail", "0.2", "-q"}},
    {"48 kHz", 48000, {"render", "@in.wav", "@out.wav", "--tail", "0.5", "-q"}},
    {"44.1 kHz, resampled, 16-bit", 44100, {"render", "@in.wav", "@out.wav", "--format", "s16", "--tail", "0.5", "-q"}},
    {"96 kHz, resampled, until the tail dies away", 96000, {"render", "@in.wav", "@out.wav", "--dwell", "0", "-q"}},
    {"22.05 kHz, resampled, normalised", 22050, {"render", "@in.wav", "@out.wav", "--normalize", "-1", "--tail", "0.3", "-q"}},
};
// clang-format on
constexpr int kRuns = 6;

class RepeatedRender : public testing::TestWithParam<RepeatedCase> {};

TEST_P(RepeatedRender, GivesTheSameBytesEveryTime) {
    const RepeatedCase& c = GetParam();
    TempDir dir;
    if (c.inputRate != 0) write_audio(dir.file("in.wav"), test_signal(c.inputRate, 2, c.inputRate));
    std::string first;
    for (int run = 0; run < kRuns; ++run) {
        // Gone before each run, so that a run which writes nothing fails
        // rather than leaving the run before's bytes to compare.
        std::filesystem::remove(dir.file("out.wav"));
        ProcessResult result = run_tool(in_dir(dir, c.args));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string bytes = read_text(dir.file("out.wav"));
        ASSERT_FALSE(bytes.empty()) << "run " << run << " wrote no output";
        if (run == 0) first = bytes;
        ASSERT_EQ(bytes.size(), first.size()) << "run " << run;
        EXPECT_TRUE(bytes == first) << "run " << run << " differs from the first";
    }
}

INSTANTIATE_TEST_SUITE_P(Render, RepeatedRender, testing::ValuesIn(kRepeated),
                         spindrift::test::CaseName());

}  // namespace
}  // namespace spindrift::render::test
