// How an impulse response dies away: the energy decay curve by Schroeder's
// backward integration, and the decay times read off it by least-squares
// line fits, extrapolated to 60 dB.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace spindrift::render {

// A fit range of the decay curve, in dB below its start.
struct DecayRange {
    const char* name;
    double fromDb, toDb;
};

// The early decay time and the reverberation times T20 and T30.
inline constexpr std::array<DecayRange, 3> kDecayRanges = {{
    {"EDT", 0.0, -10.0},
    {"T20", -5.0, -25.0},
    {"T30", -5.0, -35.0},
}};

// A read is trusted only when the response has fallen this much further
// than the range's end before it stops: the backward integral of a response
// cut off short bends down early.
inline constexpr double kDecayMarginDb = 10.0;

struct LineFit {
    double slope = 0;      // dB per second
    double intercept = 0;  // dB at time 0
};

struct ChannelDecay {
    bool silent = true;           // no energy at all: nothing decays
    std::vector<double> curveDb;  // per sample, 0 dB at the start
    std::array<std::optional<double>, kDecayRanges.size()>
        seconds;  // by kDecayRanges; nullopt: not read
    std::array<std::optional<LineFit>, kDecayRanges.size()> fits;
};

// Schroeder's energy decay curve of one channel, normalised to its start.
// A silent channel gives -inf everywhere.
std::vector<double> decay_curve_db(const std::vector<float>& samples);

// The samples' energy in the last `window` samples, in dB below the energy
// of the loudest such window; how far the response has died away.
double final_level_db(const std::vector<float>& samples, size_t window);

ChannelDecay analyse_decay(const std::vector<float>& samples, int rate);

// A rendered impulse response, both channels from startFrame on, and their
// decays.
struct ResponseDecay {
    int rate = 0;
    size_t startFrame = 0;
    std::array<std::vector<float>, 2> samples;
    std::array<ChannelDecay, 2> channels;
};

// Reads the file (throws Failure as FileSource does) and analyses it from
// startFrame on: the reverb's own response begins after the input's
// impulse, whose frames carry the dry signal.
ResponseDecay analyse_file(const std::string& path, size_t startFrame);

// "left   EDT 1.23 s   T20 2.34 s   T30 n/a" per channel, "left   silent"
// for a channel without energy; with a line on what n/a means when a time
// could not be read.
std::string decay_report(const ResponseDecay& response);

}  // namespace spindrift::render
