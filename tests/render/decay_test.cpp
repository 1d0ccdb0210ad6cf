// Decay times read off a response of known decay: noise under an exponential
// envelope that falls 60 dB in a given time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "decay.h"
#include "tool_runner.h"

namespace spindrift::render {
namespace {

constexpr int kRate = 48000;

// Uniform noise in -1..1 (a fixed LCG) times an envelope falling 60 dB in t60.
std::vector<float> decaying_noise(double t60, double seconds) {
    std::vector<float> samples(size_t(seconds * kRate));
    uint32_t state = 1;
    const double perSample = std::log(1000.0) / (t60 * kRate);  // amplitude: 60 dB is 1000 times
    for (size_t i = 0; i < samples.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = double(state) / 2147483648.0 - 1.0;
        samples[i] = float(noise * std::exp(-perSample * double(i)));
    }
    return samples;
}

TEST(Decay, TimesOfAnExponentialDecayAndWhatACutOffResponseCannotTell) {
    struct Case {
        const char* name;
        double t60, seconds;  // t60 0: silence
        bool read[3];         // EDT, T20, T30: expected to be read, within 3% of t60
    };
    const Case cases[] = {
        {"whole 1.5 s decay", 1.5, 3.0, {true, true, true}},
        {"whole 0.4 s decay", 0.4, 1.0, {true, true, true}},
        // Cut off 40 dB down: T30 needs 45, T20 35, EDT 20.
        {"1.5 s decay cut off at 1 s", 1.5, 1.0, {true, true, false}},
        {"cut off at 0.6 s, 24 dB down", 1.5, 0.6, {true, false, false}},
        {"silence", 0.0, 1.0, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> samples = c.t60 > 0
                                               ? decaying_noise(c.t60, c.seconds)
                                               : std::vector<float>(size_t(c.seconds * kRate));
        const ChannelDecay decay = analyse_decay(samples, kRate);
        EXPECT_EQ(decay.silent, c.t60 == 0);
        for (size_t r = 0; r < kDecayRanges.size(); ++r) {
            ASSERT_EQ(decay.seconds[r].has_value(), c.read[r]) << kDecayRanges[r].name;
            if (c.read[r]) {
                EXPECT_NEAR(*decay.seconds[r], c.t60, 0.03 * c.t60) << kDecayRanges[r].name;
            }
        }
    }
}

TEST(Decay, CurveIsTheBackwardIntegralInDecibels) {
    // Energies 4, 0, 3, 1 of a total of 8: left to integrate 8, 4, 4, 1.
    const std::vector<double> curve = decay_curve_db({2.0f, 0.0f, std::sqrt(3.0f), -1.0f});
    const std::vector<double> expected = {0.0, 10 * std::log10(0.5), 10 * std::log10(0.5),
                                          10 * std::log10(0.125)};
    ASSERT_EQ(curve.size(), expected.size());
    for (size_t i = 0; i < curve.size(); ++i) EXPECT_NEAR(curve[i], expected[i], 1e-6) << i;
}

TEST(Decay, ReportKeepsEachTimeApartFromTheNext) {
    ResponseDecay response;
    for (ChannelDecay& channel : response.channels) {
        channel.silent = false;
        channel.seconds = {1.5, 123456.789, std::nullopt};
    }
    const std::string report = decay_report(response);
    EXPECT_NE(report.find("left    EDT 1.500 s     T20 123456.789 s T30 n/a\n"), std::string::npos)
        << report;
}

// The seconds after "NAME " on the line that starts with the channel's name.
std::optional<double> printed_time(const std::string& report, const std::string& channel,
                                   const std::string& name) {
    const size_t line = report.find(channel + " ");
    if (line == std::string::npos) return std::nullopt;
    const size_t at = report.find(name + " ", line);
    if (at == std::string::npos || at > report.find('\n', line)) return std::nullopt;
    try {
        return std::stod(report.substr(at + name.size() + 1));
    } catch (const std::exception&) {
        return std::nullopt;  // "n/a"
    }
}

TEST(Decay, IrPrintsDecayTimesPerChannelThatGrowWithDwell) {
    std::vector<double> t30;
    // A tail just long enough for T30 at Dwell 75.
    for (const char* dwell : {"0", "75"}) {
        test::TempDir dir;
        const test::ProcessResult run = render::test::run_tool(
            {"ir", dir.file("ir.wav"), "--dwell", dwell, "--tail", "12", "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const char* channel : {"left", "right"}) {
            for (const DecayRange& range : kDecayRanges) {
                EXPECT_TRUE(printed_time(run.out, channel, range.name))
                    << dwell << " " << channel << "\n"
                    << run.out;
            }
        }
        t30.push_back(printed_time(run.out, "left", "T30").value_or(0.0));
    }
    // Measured: 5.8 and 9.4 s.
    EXPECT_LT(t30[0] * 1.3, t30[1]);
}

}  // namespace
}  // namespace spindrift::render
