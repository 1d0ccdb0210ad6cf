// What a render writes: length, rate, container and samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <stdexcept>

#include "audio_fixtures.h"
#include "engine.h"
#include "failure.h"
#include "options.h"
#include "presets.h"
#include "tests/support/process.h"
#include "tool_runner.h"

namespace spindrift::render::test {
namespace {

// The defaults let a case that reads a float WAV give just rate, channels and frames; the others
// name a file whose extension suits their format.
struct Input {
    int rate;
    int channels;
    int64_t frames;
    const char* file = "in.wav";
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
};

// `rate`, `frames` and `format` are what the output must have, not settings handed to the tool.
// The input's own properties are in `input`.
struct LengthCase {
    const char* name;
    std::optional<Input> input;     // none: the command's own signal
    std::vector<std::string> args;  // after "OUT"; the first word picks the command
    std::string out;
    int rate;
    int64_t frames;
    int format;
};

constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

class RenderedFile : public testing::TestWithParam<LengthCase> {};

// Builds the command line as command, input if there is one, output, then the remaining options.
// Only the output's shape is checked here; the sample values are left to the tests further down.
TEST_P(RenderedFile, HasTheInputsFramesThenTheTail) {
    const LengthCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> args = {c.args[0]};
    if (c.input) {
        Audio in = test_signal(c.input->rate, c.input->channels, c.input->frames);
        in.format = c.input->format;
        write_audio(dir.file(c.input->file), in);
        args.push_back(dir.file(c.input->file));
    }
    args.push_back(dir.file(c.out));
    // Skips the first word, which already stands at the front as the command.
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    args.push_back("-q");

    ProcessResult run = run_tool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Audio out = read_audio(dir.file(c.out));
    EXPECT_EQ(out.rate, c.rate);
    // Holds for the mono inputs too: the output is stereo whatever the input.
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.frames(), c.frames);
    EXPECT_EQ(out.format, c.format);
}

// The expected lengths are written as input plus tail at the output's rate. The impulse response
// is one frame plus its tail, so 0.25 s at 48 kHz gives 1 + 12000, and 0.1 s gives 4801. The last
// argument makes each case's name part of the test's name, where GoogleTest takes only letters,
// digits and underscores, hence names without spaces.
INSTANTIATE_TEST_SUITE_P(
    Render, RenderedFile,
    // clang-format off
    testing::Values(
        LengthCase{"demo", {}, {"render", "--demo", "--tail", "0.5"}, "out.wav", 48000, 3 * 48000 + 24000, kWavFloat},
        LengthCase{"ir", {}, {"ir", "--tail", "0.25"}, "out.wav", 48000, 1 + 12000, kWavFloat},
        LengthCase{"stereo48k", Input{48000, 2, 1000}, {"render", "--tail", "0.1"}, "out.wav", 48000,
                   1000 + 4800, kWavFloat},
        LengthCase{"mono44k", Input{44100, 1, 4410}, {"render", "--tail", "0.25"}, "out.wav", 44100,
                   4410 + 11025, kWavFloat},
        LengthCase{"aiffInput", Input{48000, 2, 1000, "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                   {"render", "--tail", "0.1"}, "out.wav", 48000, 1000 + 4800, kWavFloat},
        LengthCase{"flacInput", Input{22050, 1, 2205, "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                   {"render", "--tail", "0.1"}, "out.wav", 22050, 2205 + 2205, kWavFloat},
        LengthCase{"wav8bitInput", Input{48000, 1, 1000, "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
                   {"render", "--tail", "0"}, "out.wav", 48000, 1000, kWavFloat},
        LengthCase{"stereo96kNoTail", Input{96000, 2, 960}, {"render", "--tail", "0"}, "out.wav", 96000, 960,
                   kWavFloat},
        LengthCase{"wav24", {}, {"ir", "--tail", "0.1", "--format", "s24"}, "out.wav", 48000, 4801,
                   SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        LengthCase{"flac", {}, {"ir", "--tail", "0.1"}, "out.flac", 48000, 4801,
                   SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        LengthCase{"wav16", {}, {"ir", "--tail", "0.1", "--format", "s16"}, "out.wav", 48000, 4801,
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        LengthCase{"flac16", {}, {"ir", "--tail", "0.1", "--bits", "16"}, "out.flac", 48000, 4801,
                   SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        LengthCase{"aiffFloat", {}, {"ir", "--tail", "0.1"}, "out.AIFF", 48000, 4801,
                   SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        LengthCase{"aif24", {}, {"ir", "--tail", "0.1", "--bits", "24"}, "out.aif", 48000, 4801,
                   SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        // Whatever libsndfile reads is accepted as input.
        LengthCase{"oggVorbisInput", Input{44100, 1, 4410, "in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                   {"render", "--tail", "0.25"}, "out.wav", 44100, 4410 + 11025, kWavFloat},
        LengthCase{"opusInput", Input{48000, 2, 4800, "in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
                   {"render", "--tail", "0.1"}, "out.wav", 48000, 4800 + 4800, kWavFloat},
        LengthCase{"cafInput", Input{32000, 2, 3200, "in.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
                   {"render", "--tail", "0.1"}, "out.wav", 32000, 3200 + 3200, kWavFloat},
        LengthCase{"auInput", Input{48000, 1, 1000, "in.au", SF_FORMAT_AU | SF_FORMAT_FLOAT},
                   {"render", "--tail", "0"}, "out.wav", 48000, 1000, kWavFloat},
        // And OUT's extension picks among the formats libsndfile writes:
        // float where it holds float, else 24 or 16 bits, or its own codec.
        LengthCase{"caf", {}, {"ir", "--tail", "0.1"}, "out.caf", 48000, 4801, SF_FORMAT_CAF | SF_FORMAT_FLOAT},
        LengthCase{"w64", {}, {"ir", "--tail", "0.1"}, "out.W64", 48000, 4801, SF_FORMAT_W64 | SF_FORMAT_FLOAT},
        LengthCase{"au", {}, {"ir", "--tail", "0.1"}, "out.au", 48000, 4801, SF_FORMAT_AU | SF_FORMAT_FLOAT},
        LengthCase{"voc", {}, {"ir", "--tail", "0.1"}, "out.voc", 48000, 4801, SF_FORMAT_VOC | SF_FORMAT_PCM_16},
        LengthCase{"oggVorbis", {}, {"ir", "--tail", "0.1"}, "out.ogg", 48000, 4801, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        LengthCase{"opus", {}, {"ir", "--tail", "0.1"}, "out.opus", 48000, 4801, SF_FORMAT_OGG | SF_FORMAT_OPUS}),
    // clang-format on
    [](const testing::TestParamInfo<LengthCase>& info) { return std::string(info.param.name); });

TEST(Render, FloatWavHasTheFormatChunkSoxExpects) {
    TempDir dir;
    const ProcessResult run = run_tool({"ir", dir.file("out.wav"), "--tail", "0.1", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // soxi is a second reader, independent of libsndfile, so a header that only libsndfile accepts
    // would fail here.
    const ProcessResult soxi = spindrift::test::run_process({"/usr/bin/soxi", dir.file("out.wav")});
    ASSERT_EQ(soxi.exitCode, 0) << soxi.err;
    EXPECT_EQ(soxi.err, "");  // no "wave header missing extended part of fmt chunk"
    EXPECT_NE(soxi.out.find("32-bit Floating Point PCM"), std::string::npos) << soxi.out;
    // libsndfile reads it back, every sample where it was.
    const std::string header = read_text(dir.file("out.wav")).substr(0, 0x58);
    // The first chunk starts at byte 12, after "RIFF", the size and "WAVE". Its length must be
    // 0x12, 18 bytes in little-endian order: the 16 basic ones and the two that give the size of
    // an extension. The explicit length of 8 is needed because the literal contains zero bytes, at
    // the first of which the string would otherwise end.
    EXPECT_EQ(header.substr(12, 8), std::string("fmt \x12\0\0\0", 8));
    const Audio out = read_audio(dir.file("out.wav"));
    EXPECT_EQ(out.frames(), 4801);
    // The impulse itself: at full scale and in the very first frame, so a header of the wrong
    // length would shift it or change it.
    EXPECT_EQ(out.at(0, 0), 1.0f);
}

TEST(Render, Mp3InAndOutWhereLibsndfileHasIt) {
    SF_INFO probe{};
    probe.samplerate = 48000;
    probe.channels = 2;
    probe.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    // MP3 support depends on how libsndfile was built, so the library is asked at run time and the
    // test is skipped where it says no.
    if (!sf_format_check(&probe)) GTEST_SKIP() << "this libsndfile has no MP3";
    TempDir dir;
    Audio in = test_signal(48000, 2, 48000);
    in.format = probe.format;
    write_audio(dir.file("in.mp3"), in);
    const ProcessResult run =
        run_tool({"render", dir.file("in.mp3"), dir.file("out.mp3"), "--tail", "0.5", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Both the input and the output have been through a lossy encoder, so neither the samples nor
    // the exact length can be compared. The length is expected at 72000 frames, give or take 2304.
    const Audio out = read_audio(dir.file("out.mp3"));
    EXPECT_EQ(out.format, probe.format);
    EXPECT_EQ(out.rate, 48000);
    // An MP3 decoder hands out whole frames of 1152.
    EXPECT_NEAR(double(out.frames()), 48000 + 24000, 1152 * 2);
}

// Pipelines through standard input and output; "TOOL" is the tool's command.
TEST(Render, StreamsThroughPipes) {
    // `inputFormat` is chosen so that the samples survive the whole pipeline bit for bit. FLAC
    // holds integers only, so the case that goes through it starts from 24-bit samples, not float.
    struct Case {
        const char* name;
        std::string pipeline;  // IN is in.wav (stereo at 96 kHz), the result goes to out.wav
        int inputFormat;
    };
    // With the effect off and no tail the tool passes its input on unchanged, which allows an
    // exact comparison at the end. The leading space lets it be appended straight to a word.
    const std::string off = " --effect off --tail 0 -q";
    // clang-format off
    const Case cases[] = {
        {"AU both ways, as it goes", "TOOL render IN -" + off + " --type au | TOOL render - OUT" + off, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"WAV out, whole once done", "TOOL render IN -" + off + " | cat > OUT", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"WAV in from a pipe", "cat IN | TOOL render - OUT" + off, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"FLAC out, whole once done", "TOOL render IN - --type FLAC" + off + " | cat > OUT.flac && TOOL render OUT.flac OUT" + off,
         SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"stdin a file", "TOOL render - OUT" + off + " < IN", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Audio in = test_signal(96000, 2, 9600);
        in.rate = 96000;
        in.format = c.inputFormat;
        write_audio(dir.file("in.wav"), in);
        // Read back from the file because storing as 16 or 24 bits rounds the signal: what the
        // tool sees is the rounded version, not `in`.
        const Audio expected = read_audio(dir.file("in.wav"));  // as stored
        // In one pass over the pipeline: a scratch folder's random name may
        // hold a placeholder ("/tmp/spindrift-test.8INtYB"), which a search
        // of the command as it grows would find and replace without end.
        const std::pair<std::string, std::string> words[] = {
            {"TOOL", tool_shell_words()},
            {"IN", "'" + dir.file("in.wav") + "'"},
            {"OUT", "'" + dir.file("out.wav") + "'"}};
        // Each position of the pipeline either starts one of the words, which is replaced and
        // stepped over whole, or gives one character as it is. Text that was put in is never
        // searched again. OUT.flac becomes the quoted path followed by .flac, which the shell
        // joins into out.wav.flac, a file apart from OUT.
        std::string command;
        for (size_t at = 0; at < c.pipeline.size();) {
            const auto* word = std::find_if(std::begin(words), std::end(words), [&](const auto& w) {
                return c.pipeline.compare(at, w.first.size(), w.first) == 0;
            });
            if (word == std::end(words)) {
                command += c.pipeline[at++];
            } else {
                command += word->second;
                at += word->first.size();
            }
        }
        const ProcessResult run = run_shell(command);
        ASSERT_EQ(run.exitCode, 0) << command << "\n" << run.err;
        const Audio out = read_audio(dir.file("out.wav"));
        EXPECT_EQ(out.rate, 96000);
        // Compared exactly, without a tolerance: none of these routes may alter, drop or add a
        // sample.
        EXPECT_EQ(out.samples, expected.samples);
    }
}

// FLAC is absent from the list in the message. The refusal has to come as exit code 2, name
// standard input as the source, and say which formats a pipe can carry.
TEST(Render, RefusesWhatLibsndfileMisreadsFromAPipe) {
    TempDir dir;
    Audio in = test_signal(48000, 2, 4800);
    in.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    write_audio(dir.file("in.flac"), in);
    const ProcessResult run =
        run_shell("cat '" + dir.file("in.flac") + "' | " + tool_shell_words() + " render - '" +
                  dir.file("out.wav") + "' -q");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("standard input: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("from a pipe libsndfile reads WAV, AIFF, AU, IRCAM, Ogg and MP3"),
              std::string::npos)
        << run.err;
    // The input is still the folder's only entry, so the refused render left neither an output nor
    // a temporary file.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.flac"});
}

// Renders in.wav (written from `input`) with args; returns OUT.
Audio render(const Audio& input, std::vector<std::string> args) {
    TempDir dir;
    write_audio(dir.file("in.wav"), input);
    std::vector<std::string> all = {"render", dir.file("in.wav"), dir.file("out.wav"), "-q"};
    all.insert(all.end(), args.begin(), args.end());
    ProcessResult run = run_tool(all);
    // ADD_FAILURE and not ASSERT_EQ, since GoogleTest's fatal assertions work only in functions
    // that return void. The read below is therefore still tried after a failed run.
    if (run.exitCode != 0) ADD_FAILURE() << run.err;
    return read_audio(dir.file("out.wav"));
}

TEST(Render, EffectOffPassesTheInputThroughDry) {
    Audio in = test_signal(48000, 2, 4800);
    Audio out = render(in, {"--effect", "off", "--tail", "0.1"});
    ASSERT_EQ(out.frames(), 4800 + 4800);
    // The tail is compared as well: past the input's last frame the output must be exactly zero,
    // since with the effect off nothing rings on.
    for (int64_t f = 0; f < out.frames(); ++f) {
        for (int c = 0; c < 2; ++c) {
            float expected = f < in.frames() ? in.at(f, c) : 0.0f;
            ASSERT_EQ(out.at(f, c), expected) << "frame " << f << " channel " << c;
        }
    }
}

// Left and right must both equal the single input channel exactly, with no change of level for the
// spreading to two.
TEST(Render, MonoInputFeedsBothChannels) {
    Audio in = test_signal(48000, 1, 4800);
    Audio out = render(in, {"--effect", "off", "--tail", "0"});
    ASSERT_EQ(out.frames(), in.frames());
    for (int64_t f = 0; f < in.frames(); ++f) {
        ASSERT_EQ(out.at(f, 0), in.at(f, 0)) << f;
        ASSERT_EQ(out.at(f, 1), in.at(f, 0)) << f;
    }
}

TEST(Render, EffectIsOnByDefault) {
    // Longer than the module takes to open its taps after switching on.
    Audio in = test_signal(48000, 2, 48000);
    // The same input and tail with the effect off serves as the reference. Its length must match,
    // so that the two sample vectors can differ only in content.
    Audio dry = render(in, {"--effect", "off", "--tail", "0.5"});
    Audio wet = render(in, {"--tail", "0.5"});
    ASSERT_EQ(wet.frames(), dry.frames());
    // The reverb goes on ringing after the input has ended.
    double tailEnergy = 0;
    // Starts at the first frame after the input, where a dry render holds only zeros. The left
    // channel alone is enough to show that something still sounds.
    for (int64_t f = in.frames(); f < wet.frames(); ++f)
        tailEnergy += double(wet.at(f, 0)) * wet.at(f, 0);
    EXPECT_GT(tailEnergy, 1e-6);
    EXPECT_NE(wet.samples, dry.samples);
}

// A plucked tone of 0.3 s at 11.025 kHz: harmonics of 220 Hz decaying in
// about 0.1 s, stereo.
Audio pluck() {
    Audio audio;
    audio.rate = 11025;
    // Integer arithmetic: 33075 / 10 gives 3307 frames, the half frame dropped.
    const int64_t frames = 3 * audio.rate / 10;
    audio.samples.resize(size_t(2 * frames));
    for (int64_t f = 0; f < frames; ++f) {
        const double t = double(f) / audio.rate;
        double s = 0;
        // The highest harmonic is 1100 Hz, far below the 5512.5 Hz that this rate can carry, so
        // nothing aliases.
        for (int h = 1; h <= 5; ++h) s += std::sin(2 * std::numbers::pi * 220.0 * h * t) / h;
        // By the last frame the decay has reached about exp(-6), or 0.0025, so the note is
        // practically silent before the tail that follows it is measured.
        audio.at(f, 0) = audio.at(f, 1) = float(0.4 * s * std::exp(-t / 0.05));
    }
    return audio;
}

// `from` counts frames and the samples are interleaved, hence the factor of two. It must lie below
// the number of frames: at the end itself the division would be zero by zero, and beyond it the
// unsigned subtraction would wrap.
double tail_rms(const Audio& out, int64_t from) {
    double sum = 0;
    for (size_t i = size_t(2 * from); i < out.samples.size(); ++i)
        sum += double(out.samples[i]) * out.samples[i];
    return std::sqrt(sum / double(out.samples.size() - size_t(2 * from)));
}

TEST(Render, StartsSettledSoThatTheFirstNoteHasItsTail) {
    // The limits leave room around the measured values: 5e-3 is about a quarter of the settled
    // level, and 1e-5 more than ten times the level from switch-on. Between them lies a factor of
    // 500, so neither start can pass for the other.
    struct Case {
        std::vector<std::string> args;
        double rmsLow, rmsHigh;  // of the tail, after the pluck
    };
    // Measured: 0.019 settled; 6e-7 from switch-on, the resamplers' ringing.
    const Audio in = pluck();
    for (const Case& c : {Case{{}, 5e-3, 1.0}, Case{{"--from-switch-on"}, 0.0, 1e-5}}) {
        std::vector<std::string> args = {"--tail", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Audio out = render(in, args);
        // One second of tail is 11025 frames at the input's rate, so 3307 + 11025 = 14332 in all.
        ASSERT_EQ(out.frames(), in.frames() + in.rate);
        const double rms = tail_rms(out, in.frames());
        EXPECT_GE(rms, c.rmsLow) << testing::PrintToString(c.args);
        EXPECT_LE(rms, c.rmsHigh) << testing::PrintToString(c.args);
    }
}

// 1 kHz at 44.1 kHz, faded in and out so that it holds no onset clicks.
Audio faded_sine(int64_t frames) {
    Audio audio;
    audio.rate = 44100;
    audio.samples.resize(size_t(2 * frames));
    // 441 frames are 10 ms at 44.1 kHz.
    const int64_t fade = 441;
    for (int64_t f = 0; f < frames; ++f) {
        // The smallest of the three terms wins: the level climbs from 0 at frame 0 to 0.5 at frame
        // 441, stays there, and falls back to 0 at the last frame.
        double level = 0.5 * std::min({1.0, double(f) / fade, double(frames - 1 - f) / fade});
        float s = float(level * std::sin(2 * std::numbers::pi * 1000.0 * double(f) / audio.rate));
        audio.at(f, 0) = s;
        // The right channel is the left one inverted, so channels that were swapped or mixed on
        // the way would show as a large error.
        audio.at(f, 1) = -s;
    }
    return audio;
}

TEST(Render, ResamplingInAndOutKeepsTimeAligned) {
    // Dry at 44.1 kHz (on, but WetMix 0: Off would skip the conversion): to
    // 48 kHz and back must give the input again, closely and without a shift
    // (a shift of one frame would be off by 0.07).
    Audio in = faded_sine(8820);
    Audio out = render(in, {"--wetmix", "0", "--tail", "0"});
    ASSERT_EQ(out.rate, 44100);
    ASSERT_EQ(out.frames(), in.frames());
    double worst = 0;
    for (size_t i = 0; i < in.samples.size(); ++i) {
        worst = std::max(worst, std::fabs(double(out.samples[i]) - in.samples[i]));
    }
    // The sine's steepest step between two frames is 0.5 * 2 * pi * 1000 / 44100, about 0.071. The
    // bound is some 700 times smaller, so it also catches a shift by a small part of a frame.
    EXPECT_LT(worst, 1e-4);
}

TEST(Render, FaderScalesTheOutput) {
    Audio in = test_signal(48000, 2, 4800);
    Audio full = render(in, {"--tail", "0.2"});
    // Only the fader differs between the two renders. Half is a power of two, so scaling a float
    // by it normally changes just the exponent, which is why the samples can be compared for
    // equality.
    Audio half = render(in, {"--tail", "0.2", "--fader", "0.5"});
    ASSERT_EQ(full.frames(), half.frames());
    for (size_t i = 0; i < full.samples.size(); ++i)
        ASSERT_EQ(half.samples[i], full.samples[i] * 0.5f) << i;
}

// The file's samples as stored, for 16-bit PCM.
std::vector<short> read_shorts(const std::string& path) {
    // Zeroed because libsndfile wants the format field at 0 when it opens a file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path);
    std::vector<short> samples(size_t(info.frames * info.channels));
    // This call counts in frames, not single samples, so it fills all frames * channels places of
    // the vector. Reading shorts from 16-bit PCM involves no scaling, so the values are those in
    // the file.
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

TEST(Render, SixteenBitOutputRoundsToNearestAndReportsClipping) {
    // 16-bit samples run from -32768 to 32767, so a float of 1.0 would be 32768 steps, one more
    // than can be stored.
    constexpr float q = 1.0f / 32768;  // one step
    // `in` is what goes into the tool and `stored` the integer expected in the file. 1.4 steps
    // round to 1 and 1.6 to 2, with the negative ones mirrored, which rules out both truncation
    // and rounding down. 32766.6 steps round up to 32767, while -1.0 fits exactly as -32768.
    struct Sample {
        float in;
        short stored;
    };
    // clang-format off
    const std::vector<Sample> samples = {
        {0.0f, 0},          {1.4f * q, 1},       {1.6f * q, 2},      {-1.4f * q, -1},
        {-1.6f * q, -2},    {-1.0f, -32768},     {32766.6f * q, 32767}, {1.0f, 32767},
        {1.5f, 32767},      {-2.0f, -32768},
    };
    // clang-format on
    Audio in;
    in.channels = 1;
    for (const Sample& s : samples) in.samples.push_back(s.in);
    TempDir dir;
    write_audio(dir.file("in.wav"), in);
    // Dry (the effect off) the input reaches the file unchanged before conversion.
    ProcessResult run = run_tool({"render", dir.file("in.wav"), dir.file("out.wav"), "--effect",
                                  "off", "--tail", "0", "--format", "s16"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<short> stored = read_shorts(dir.file("out.wav"));
    // The input is mono and the output stereo, so each input sample is stored twice, side by side.
    ASSERT_EQ(stored.size(), 2 * samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(stored[2 * i], samples[i].stored) << samples[i].in * 32768;
        EXPECT_EQ(stored[2 * i + 1], samples[i].stored) << samples[i].in * 32768;
    }
    // 1.5 and -2.0 on both channels; full scale itself is no clipping.
    EXPECT_NE(run.err.find("warning: 4 samples clipped to full scale"), std::string::npos)
        << run.err;
}

// 0.5 at 48 kHz, mono: through Off, times the fader, exactly.
Audio half_scale_sine() {
    Audio in;
    in.channels = 1;
    // One period takes 48 frames, which makes 1 kHz at 48 kHz. Frame 12 falls on the crest, so the
    // peak is 0.5 itself and not a value slightly under it.
    for (int f = 0; f < 4800; ++f)
        in.samples.push_back(float(0.5 * std::sin(2 * std::numbers::pi * f / 48.0)));
    return in;
}

// Takes magnitudes, so a negative peak counts as much as a positive one. Audio without samples
// gives 0.
float peak_of(const Audio& audio) {
    float peak = 0;
    for (float s : audio.samples) peak = std::max(peak, std::fabs(s));
    return peak;
}

TEST(Render, ReportsAPeakOverFullScaleInEveryFormat) {
    struct Case {
        const char* out;
        const char* fader;
        std::string report;  // empty: none
    };
    // The input peaks at 0.5. A fader of 4 brings it to 2.0, and 20 * log10(2) is 6.02 dB over
    // full scale; a fader of 2 brings it to exactly 1.0. The float outputs keep the excess and are
    // said to peak over full scale, while FLAC cannot hold it and reports clipped samples.
    const Case cases[] = {
        {"out.wav", "4", "warning: the output peaks at +6.02 dBFS, over full scale"},
        {"out.aiff", "4", "warning: the output peaks at +6.02 dBFS, over full scale"},
        {"out.flac", "4", "samples clipped to full scale: the render peaks at +6.02 dBFS"},
        {"out.wav", "2", ""},  // at full scale, not over it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.out) + " at fader " + c.fader);
        TempDir dir;
        write_audio(dir.file("in.wav"), half_scale_sine());
        const ProcessResult run = run_tool({"render", dir.file("in.wav"), dir.file(c.out),
                                            "--effect", "off", "--tail", "0", "--fader", c.fader});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The quiet case looks for the unit alone, so a peak warning in different words fails too.
        if (c.report.empty()) {
            EXPECT_EQ(run.err.find("dBFS"), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find(c.report), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("--normalize brings the peak to 0 dBFS"), std::string::npos)
                << run.err;
        }
    }
}

TEST(Render, NormalizeScalesTheFinishedRenderToItsPeak) {
    struct Case {
        std::vector<std::string> args;
        double peakDbfs;
    };
    // The level may be left out, which means 0 dBFS, or be given as the next word or after an
    // equals sign; a leading minus does not make it an option. The last case raises the signal to
    // a peak of 4.0 first, so it passes only if the peak is taken before anything is clipped to
    // full scale.
    const Case cases[] = {
        {{"--normalize"}, 0.0},
        {{"--normalize", "-6"}, -6.0},
        {{"--normalize=-0.5"}, -0.5},
        {{"--fader", "8", "--normalize", "-1"}, -1.0},
    };
    const Audio in = half_scale_sine();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {"--effect", "off", "--tail", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Audio out = render(in, args);
        ASSERT_EQ(out.frames(), in.frames());
        // Worked out from the input's peak, with no term for the fader: normalising has to cancel
        // whatever the fader did. For -6 dBFS the target is 0.5012, and over a peak of 0.5 that is
        // a gain of about 1.0024.
        const double gain = std::pow(10.0, c.peakDbfs / 20) / peak_of(in);
        for (int64_t f = 0; f < out.frames(); ++f) {
            // The product is formed in double and rounded to float once. The comparison is exact,
            // so a render that scaled in float, or in two rounded steps, could miss it in the last
            // bit.
            ASSERT_EQ(out.at(f, 0), float(double(in.at(f, 0)) * gain)) << f;
        }
        EXPECT_NEAR(20 * std::log10(peak_of(out)), c.peakDbfs, 1e-5);
        EXPECT_LE(peak_of(out), 1.0f);
    }
}

TEST(Render, NormalizeTakesNoFileNameForItsLevel) {
    // The word after --normalize is IN here, not a level.
    TempDir dir;
    write_audio(dir.file("in.wav"), half_scale_sine());
    // Run without -q, since the message about the gain is part of what is checked. From a peak of
    // 0.5 to full scale is a factor of two, hence the +6.02 dB.
    const ProcessResult run = run_tool({"render", "--normalize", dir.file("in.wav"),
                                        dir.file("out.wav"), "--effect", "off", "--tail", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("normalised by +6.02 dB to a peak of 0.00 dBFS"), std::string::npos)
        << run.err;
    EXPECT_EQ(peak_of(read_audio(dir.file("out.wav"))), 1.0f);
}

// The impulse response's SHA-256 for the given options.
std::string ir_hash(const std::vector<std::string>& options) {
    // The options follow the fixed ones, and the folder is new for each call, so two hashes can
    // differ only through the options given.
    TempDir dir;
    std::vector<std::string> args = {"ir", dir.file("ir.wav"), "--tail", "0.2", "-q"};
    args.insert(args.end(), options.begin(), options.end());
    ProcessResult run = run_tool(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return sha256_of(dir.file("ir.wav"));
}

// The preset as single options, by the engine's names, with one value replaced.
std::vector<std::string> as_options(const Preset& preset, int32_t param = -1, int32_t value = 0) {
    // Values go out as plain numbers, even for parameters that also have word labels such as on
    // and off. The default `param` of -1 is no parameter's index, so nothing is replaced; nor is
    // anything added if the preset does not hold the parameter named.
    std::vector<std::string> options;
    for (const PresetValue& v : preset.values) {
        options.push_back(std::string("--") + kParamNames[size_t(v.param)]);
        options.push_back(std::to_string(v.param == param ? value : v.value));
    }
    return options;
}

// The parameters the command line sets, by descriptor index.
std::array<std::optional<int>, fxparam::kCount> params_of(std::vector<std::string> words) {
    // Completes the words to a valid command line, with the program's name first. This has to come
    // before the pointers are gathered: inserting moves the strings, and pointers taken earlier
    // would dangle. `words` then stays unchanged until the parser has returned.
    words.insert(words.begin(), {"spindrift", "ir", "out.wav"});
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    return parse_command_line(int(argv.size()), argv.data()).params;
}

TEST(Render, APresetSetsItsValuesAndOptionsAfterItOverrideThem) {
    // Comparing parsed parameters needs no render, so every preset can be checked cheaply. The
    // tool itself is run for one of them, at the end.
    for (const Preset& preset : kPresets) {
        EXPECT_EQ(params_of({"--preset", preset.name}), params_of(as_options(preset)))
            << preset.name;
    }
    const Preset& wash = *find_preset("wash");
    // The later word wins. After the preset, --dwell 10 replaces its value; before it, the 10 is
    // overwritten and the result is the plain preset.
    EXPECT_EQ(params_of({"--preset", "wash", "--dwell", "10"}),
              params_of(as_options(wash, fxparam::kDwell, 10)));
    EXPECT_EQ(params_of({"--dwell", "10", "--preset", "wash"}), params_of(as_options(wash)));
    // And the tool renders what the values say.
    EXPECT_EQ(ir_hash({"--preset", "wash"}), ir_hash(as_options(wash)));
}

TEST(Render, PresetsAndValueLabelsMatchInAnyCase) {
    // The same four choices in differing mixtures of case, covering the preset's name, the mode
    // and both on/off switches. Each must parse to the parameters of the lower-case spelling.
    const std::vector<std::vector<std::string>> spellings = {
        {"--preset", "Room", "--mode", "Hazard", "--mono", "ON", "--trail", "Off"},
        {"--preset", "ROOM", "--mode", "HAZARD", "--mono", "On", "--trail", "oFF"},
    };
    const auto expected =
        params_of({"--preset", "room", "--mode", "hazard", "--mono", "on", "--trail", "off"});
    for (const auto& words : spellings)
        EXPECT_EQ(params_of(words), expected) << testing::PrintToString(words);
    // Not a prefix or a near miss: a word still has to be the whole label.
    for (const auto& words :
         std::vector<std::vector<std::string>>{{"--preset", "Roo"}, {"--mode", "Hazards"}}) {
        // "Roo" is room cut short and "Hazards" is hazard with a letter too many, so a comparison
        // that stopped at the shorter of the two words would wrongly accept them.
        EXPECT_THROW(params_of(words), Failure) << testing::PrintToString(words);
    }
}

TEST(Render, ReportsTheResultUnlessQuiet) {
    TempDir dir;
    ProcessResult loud = run_tool({"ir", dir.file("a.wav"), "--tail", "0.1"});
    // Uses the long spelling, --quiet, where the other tests in this file pass -q.
    ProcessResult quiet = run_tool({"ir", dir.file("b.wav"), "--tail", "0.1", "--quiet"});
    EXPECT_EQ(loud.exitCode, 0);
    // The count is one impulse frame plus 0.1 s at 48 kHz: 1 + 4800.
    EXPECT_NE(loud.err.find("wrote " + dir.file("a.wav") + " (4801 frames at 48000 Hz)"),
              std::string::npos)
        << loud.err;
    // stderr is not a terminal here: no progress bar.
    EXPECT_EQ(loud.err.find("rendering ["), std::string::npos) << loud.err;
    EXPECT_EQ(quiet.exitCode, 0);
    // Standard error must be completely empty, so any message added to a successful quiet render
    // breaks this test.
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace spindrift::render::test
