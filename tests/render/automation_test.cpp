// Automation reaches the module at the block boundary nearest its time.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_fixtures.h"
#include "tool_runner.h"

namespace spindrift::render::test {
namespace {

constexpr int64_t kBlock = 64;
constexpr int64_t kGlideFrames = 768;  // the engine's rampTo time

// The impulse response with Trail off, 0.6 s, with an automation file.
Audio impulse_response(const std::string& moves, std::vector<std::string> extra = {}) {
    TempDir dir;
    std::vector<std::string> args = {"ir", dir.file("out.wav"), "--tail", "0.6", "--trail", "off",
                                     "-q"};
    if (!moves.empty()) {
        write_text(dir.file("moves.txt"), moves);
        args.push_back("--automation");
        args.push_back(dir.file("moves.txt"));
    }
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessResult run = run_tool(args);
    if (run.exitCode != 0) ADD_FAILURE() << run.err;
    return read_audio(dir.file("out.wav"));
}

int64_t first_difference(const Audio& a, const Audio& b) {
    for (int64_t f = 0; f < std::min(a.frames(), b.frames()); ++f) {
        if (a.at(f, 0) != b.at(f, 0) || a.at(f, 1) != b.at(f, 1)) return f;
    }
    return -1;
}

double energy(const Audio& a, int64_t from) {
    double sum = 0;
    for (int64_t f = from; f < a.frames(); ++f)
        sum += double(a.at(f, 0)) * a.at(f, 0) + double(a.at(f, 1)) * a.at(f, 1);
    return sum;
}

struct Move {
    const char* line;
    int64_t block;  // its block
    int64_t lag;    // blocks it may take to reach the output
};

class AutomationMove : public testing::TestWithParam<Move> {};

TEST_P(AutomationMove, ChangesNothingBeforeItsBlockAndShowsInIt) {
    static const Audio reference = impulse_response("");
    Audio moved = impulse_response(GetParam().line);
    ASSERT_EQ(moved.frames(), reference.frames());
    int64_t first = first_difference(reference, moved);
    ASSERT_GE(first, 0) << "no effect at all";
    EXPECT_GE(first / kBlock, GetParam().block) << "first changed frame " << first;
    EXPECT_LE(first / kBlock, GetParam().block + GetParam().lag) << "first changed frame " << first;
}

// 750 blocks per second: 0.3 s is block 225 exactly; 0.3005 s is 225.375
// blocks, nearest 225; 0.301 s is 225.75, nearest 226. Muting closes the
// voices' taps, which reach the output a block later.
INSTANTIATE_TEST_SUITE_P(
    Render, AutomationMove,
    testing::Values(Move{"0.3 effect off\n", 225, 0}, Move{"0.3005 effect off\n", 225, 0},
                    Move{"0.301 effect off\n", 226, 0}, Move{"0.3 mute\n", 225, 1},
                    Move{"0.3 fader 0.5\n", 225, 0}, Move{"0.1 fader 0\n", 75, 0},
                    Move{"# later\n0.45 onoff 0\n", 338, 0}));

TEST(Automation, OffSilencesTheTailFromItsBlockOn) {
    Audio reference = impulse_response("");
    Audio off = impulse_response("0.3 effect off\n");
    const int64_t silentFrom = 225 * kBlock + kGlideFrames + kBlock;
    ASSERT_GT(energy(reference, silentFrom), 1e-6) << "the reference must still ring there";
    for (int64_t f = silentFrom; f < off.frames(); ++f) {
        ASSERT_EQ(off.at(f, 0), 0.0f) << f;
        ASSERT_EQ(off.at(f, 1), 0.0f) << f;
    }
}

TEST(Automation, OffWithTrailOnLetsTheTailRing) {
    // Trail first: Off while Trail is still off would mute at once.
    Audio trail = impulse_response("0.3 trail on\n0.3 effect off\n");
    EXPECT_GT(energy(trail, 225 * kBlock + kGlideFrames + kBlock), 1e-6);
}

TEST(Automation, FaderScalesFromItsBlockOn) {
    Audio reference = impulse_response("");
    Audio half = impulse_response("0.3 fader 0.5\n");
    for (int64_t f = 0; f < reference.frames(); ++f) {
        float scale = f < 225 * kBlock ? 1.0f : 0.5f;
        ASSERT_EQ(half.at(f, 0), reference.at(f, 0) * scale) << f;
        ASSERT_EQ(half.at(f, 1), reference.at(f, 1) * scale) << f;
    }
}

// Off, the module runs at the input's rate, where lines that share a block
// at 48 kHz may fall into different blocks: each still takes effect in its
// own, in the order of their times, whatever the order of the lines.
TEST(Automation, LinesInAnyOrderReachTheirBlocksAtTheInputsRate) {
    TempDir dir;
    const Audio in = test_signal(96000, 2, 96000);
    write_audio(dir.file("in.wav"), in);
    // At 1500 blocks per second: 0.0013 s is block 2 (1.95), 0.0007 s block 1 (1.05).
    write_text(dir.file("moves.txt"), "0.0013 fader 0.5\n0.0007 fader 0.25\n0.5 fader 0\n");
    ProcessResult run = run_tool({"render", dir.file("in.wav"), dir.file("out.wav"), "--effect",
                                  "off", "--automation", dir.file("moves.txt"), "--tail", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    const Audio out = read_audio(dir.file("out.wav"));
    ASSERT_EQ(out.frames(), in.frames());
    for (int64_t f = 0; f < in.frames(); ++f) {
        const float scale = f < kBlock         ? 1.0f
                            : f < 2 * kBlock   ? 0.25f
                            : f < 750 * kBlock ? 0.5f
                                               : 0.0f;
        ASSERT_EQ(out.at(f, 0), in.at(f, 0) * scale) << f;
        ASSERT_EQ(out.at(f, 1), in.at(f, 1) * scale) << f;
    }
}

TEST(Automation, ChangeAfterTheEndIsReported) {
    TempDir dir;
    write_text(dir.file("moves.txt"), "9 dwell 10\n");
    ProcessResult run = run_tool(
        {"ir", dir.file("out.wav"), "--tail", "0.1", "--automation", dir.file("moves.txt")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("warning: automation line 1 (9 s) lies after the end of the render"),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace spindrift::render::test
