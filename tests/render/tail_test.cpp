// How long a render goes on after its input: by default until the tail has
// died away below the floor, and Off returns the input exactly at any rate.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio_fixtures.h"
#include "tail_gate.h"
#include "tool_runner.h"

namespace spindrift::render::test {
namespace {

constexpr int kRate = 48000;

// The louder channel's RMS level in dBFS over frames [from, to).
double level_dbfs(const Audio& audio, int64_t from, int64_t to) {
    double loudest = 0;
    for (int c = 0; c < audio.channels; ++c) {
        double sum = 0;
        for (int64_t f = from; f < to; ++f) sum += double(audio.at(f, c)) * audio.at(f, c);
        loudest = std::max(loudest, sum / double(to - from));
    }
    return loudest > 0 ? 10 * std::log10(loudest) : -INFINITY;
}

// Constant-level stereo noise-free frames: a square wave of the given amplitude.
std::vector<float> square(double amplitude, size_t frames) {
    std::vector<float> stereo(2 * frames);
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = float((i / 2) % 2 == 0 ? amplitude : -amplitude);
    return stereo;
}

TEST(TailGate, ClosesAtTheFirstWholeWindowUnderTheFloorAfterTheOnset) {
    const size_t step = size_t(kTailStepSeconds * kRate);
    const size_t firstEnd = size_t(std::lround((kTailWindowSeconds + kReverbOnsetSeconds) * kRate));
    const double floor = std::pow(10.0, kTailFloorDbfs / 20);
    struct Case {
        const char* name;
        double loud, loudSeconds;        // a level held this long, then silence
        std::optional<size_t> closesAt;  // frames; nullopt: still open after 2 s
    };
    const Case cases[] = {
        {"silence: the onset and one window", 0.0, 0.0, firstEnd},
        {"just under the floor throughout", floor * 0.99, 2.0, firstEnd},
        {"just over the floor throughout", floor * 1.01, 2.0, std::nullopt},
        // Loud for 0.5 s: the first window wholly after it ends 0.6 s in.
        {"loud, then silence", 0.5, 0.5, size_t(0.6 * kRate)},
        {"loud for a frame past a step", 0.5, 0.5 + 1.0 / kRate, size_t(0.6 * kRate) + step},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t loudFrames = size_t(std::lround(c.loudSeconds * kRate));
        std::vector<float> tail = square(c.loud, loudFrames);
        tail.resize(2 * 2 * kRate, 0.0f);
        TailGate gate(kRate);
        // In uneven pieces, as the resampler hands them out.
        size_t taken = 0;
        for (size_t piece = 1; taken < tail.size() / 2 && !gate.closed();
             piece = piece * 3 % 1000 + 1) {
            const size_t n = std::min(piece, tail.size() / 2 - taken);
            const size_t kept = gate.take(tail.data() + 2 * taken, n);
            taken += kept;
            if (kept < n) break;
        }
        EXPECT_EQ(gate.closed(), c.closesAt.has_value());
        if (c.closesAt) {
            EXPECT_EQ(taken, *c.closesAt);
        }
    }
}

// A render's output with the default tail.
Audio rendered(const std::vector<std::string>& args, const std::optional<Audio>& input = {}) {
    TempDir dir;
    std::vector<std::string> all = {args[0]};
    if (input) {
        write_audio(dir.file("in.wav"), *input);
        all.push_back(dir.file("in.wav"));
    }
    all.push_back(dir.file("out.wav"));
    all.insert(all.end(), args.begin() + 1, args.end());
    all.push_back("-q");
    const ProcessResult run = run_tool(all);
    if (run.exitCode != 0) ADD_FAILURE() << run.err;
    return read_audio(dir.file("out.wav"));
}

TEST(RenderTail, RunsUntilTheLastWindowIsUnderTheFloor) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<Audio> input;
        double minTailSeconds;  // the reverb's own tail is longer than this
    };
    // clang-format off
    const Case cases[] = {
        // Measured: 10.1 s, 16.8 s; 11.6 s after the demo's three.
        {"ir", {"ir"}, {}, 8.0},
        {"ir at Dwell 100", {"ir", "--dwell", "100"}, {}, 14.0},
        {"noise at 44.1 kHz, resampled", {"render", "--dwell", "0"}, test_signal(44100, 2, 44100), 3.0},
        {"Off: the onset and one window", {"render", "--effect", "off"}, test_signal(48000, 1, 4800),
         kReverbOnsetSeconds + kTailWindowSeconds},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Audio out = rendered(c.args, c.input);
        const int64_t inputFrames = c.input ? c.input->frames() : 1;
        const int64_t window = std::lround(kTailWindowSeconds * out.rate);
        const int64_t step = std::lround(kTailStepSeconds * out.rate);
        const int64_t tail = out.frames() - inputFrames;
        ASSERT_GE(tail, std::lround(c.minTailSeconds * out.rate) - 1);
        EXPECT_EQ(tail % step, 0) << "the tail ends on a step";
        EXPECT_LT(level_dbfs(out, out.frames() - window, out.frames()), kTailFloorDbfs);
        // And not a step later than it had to: the window before was still over.
        if (tail > std::lround((kReverbOnsetSeconds + kTailWindowSeconds) * out.rate)) {
            EXPECT_GE(level_dbfs(out, out.frames() - window - step, out.frames() - step),
                      kTailFloorDbfs);
        }
    }
}

// A sine at the given frequency and rate, 0.5 s, stereo with the right
// channel inverted.
Audio sine(double hz, int rate) {
    Audio audio;
    audio.rate = rate;
    audio.samples.resize(size_t(rate));
    for (int64_t f = 0; f < audio.frames(); ++f) {
        audio.at(f, 0) = float(0.5 * std::sin(2 * std::numbers::pi * hz * double(f) / rate));
        audio.at(f, 1) = -audio.at(f, 0);
    }
    return audio;
}

TEST(RenderTail, OffReturnsTheInputExactlyAtEveryRate) {
    struct Case {
        double hz;
        int rate;
    };
    // 30 kHz lies above what 48 kHz holds: through the conversion it would be lost.
    for (const Case& c :
         {Case{30000, 96000}, Case{1000, 44100}, Case{5000, 22050}, Case{1000, 192000}}) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.rate << " Hz");
        const Audio in = sine(c.hz, c.rate);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"render", "--effect", "off"},
              std::vector<std::string>{"render", "--effect", "off", "--tail", "0.5",
                                       "--from-switch-on"}}) {
            const Audio out = rendered(args, in);
            ASSERT_EQ(out.rate, c.rate);
            ASSERT_GT(out.frames(), in.frames());
            for (int64_t f = 0; f < out.frames(); ++f) {
                for (int ch = 0; ch < 2; ++ch) {
                    ASSERT_EQ(out.at(f, ch), f < in.frames() ? in.at(f, ch) : 0.0f)
                        << "frame " << f;
                }
            }
        }
    }
}

}  // namespace
}  // namespace spindrift::render::test
