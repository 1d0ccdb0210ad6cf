/*
 * Turns one channel's samples into an energy decay curve in dB, fits a straight line to each range
 * of it that can be read, and extends the slope to a 60 dB fall. analyse_decay drives this: it
 * builds the curve, stops at a silent channel, and tests the final level before each fit. Results
 * travel in ChannelDecay, from which decay_report builds its text without computing anything
 * again.
 */
#include "decay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace spindrift::render {

namespace {

constexpr double kSecondsToFall = 60.0;   // decay times extrapolate to 60 dB
constexpr double kWindowSeconds = 0.010;  // of the final level
constexpr std::array<const char*, 2> kChannelNames = {"left", "right"};

// The ratios are of energy, hence the factor 10: a ratio of 0.1 gives -10 dB.
double to_db(double energyRatio) {
    return energyRatio > 0 ? 10.0 * std::log10(energyRatio)
                           : -std::numeric_limits<double>::infinity();
}

// Least squares over the samples from the first at or below fromDb to the
// last before the curve falls below toDb; nullopt when it never gets there.
std::optional<LineFit> fit_range(const std::vector<double>& curveDb, int rate,
                                 const DecayRange& range) {
    const auto below = [&](double level) {
        return std::find_if(curveDb.begin(), curveDb.end(), [&](double db) { return db <= level; });
    };
    const auto first = below(range.fromDb);
    const auto end = std::find_if(first, curveDb.end(), [&](double db) { return db < range.toDb; });
    // Reaching the curve's end means toDb was never passed. Two samples are the fewest that make
    // stt, the slope's divisor, non-zero.
    if (end == curveDb.end() || end - first < 2) return std::nullopt;
    // Sums about the range's mean time keep the normal equations well conditioned.
    const double n = double(end - first);
    const double t0 = double(first - curveDb.begin());
    const double meanT = (n - 1) / 2;
    double meanDb = 0;
    for (auto it = first; it != end; ++it) meanDb += *it;
    meanDb /= n;
    double stt = 0, sty = 0;
    for (auto it = first; it != end; ++it) {
        const double t = double(it - first) - meanT;
        stt += t * t;
        sty += t * (*it - meanDb);
    }
    LineFit fit;
    // sty / stt is in dB per sample, so the rate turns it into dB per second: -0.001 at 48000 Hz
    // becomes -48.
    fit.slope = sty / stt * rate;
    fit.intercept = meanDb - fit.slope * (t0 + meanT) / rate;
    // A level line would make the caller divide by zero; the negated test turns away NaN as well.
    if (!(fit.slope < 0)) return std::nullopt;
    return fit;
}

std::string seconds_text(const std::optional<double>& seconds) {
    if (!seconds) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", *seconds);
    return text;
}

}  // namespace

std::vector<double> decay_curve_db(const std::vector<float>& samples) {
    std::vector<double> curve(samples.size());
    double remaining = 0;
    // Summing from the end leaves in each entry the energy from that sample on: {3, 1} gives {10,
    // 1}, hence 0 and -10 dB.
    for (size_t i = samples.size(); i-- > 0;) {
        remaining += double(samples[i]) * samples[i];
        curve[i] = remaining;
    }
    const double total = remaining;
    for (double& e : curve)
        e = total > 0 ? to_db(e / total) : -std::numeric_limits<double>::infinity();
    return curve;
}

double final_level_db(const std::vector<float>& samples, size_t window) {
    // 0 dB reads as not died away, so a response shorter than one window gets no decay times.
    if (samples.size() < window || window == 0) return 0.0;
    std::vector<double> energies;
    for (size_t at = 0; at + window <= samples.size(); at += window) {
        double e = 0;
        for (size_t i = at; i < at + window; ++i) e += double(samples[i]) * samples[i];
        energies.push_back(e);
    }
    double last = 0;
    // This window ends on the last sample, whatever the grid above: 1000 samples with a window of
    // 480 give 0-479 and 480-959 there, but 520-999 here.
    for (size_t i = samples.size() - window; i < samples.size(); ++i)
        last += double(samples[i]) * samples[i];
    const double loudest = *std::max_element(energies.begin(), energies.end());
    return loudest > 0 ? to_db(last / loudest) : 0.0;
}

ChannelDecay analyse_decay(const std::vector<float>& samples, int rate) {
    ChannelDecay decay;
    decay.curveDb = decay_curve_db(samples);
    // An empty channel counts as silent too, which keeps it out of the fits.
    decay.silent = std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
    if (decay.silent) return decay;
    const double finalDb = final_level_db(samples, size_t(std::lround(kWindowSeconds * rate)));
    for (size_t r = 0; r < kDecayRanges.size(); ++r) {
        const DecayRange& range = kDecayRanges[r];
        // A final level of -40 dB passes EDT (-20) and T20 (-35) but not T30 (-45), whose entries
        // stay empty.
        if (finalDb > range.toDb - kDecayMarginDb) continue;
        decay.fits[r] = fit_range(decay.curveDb, rate, range);
        if (decay.fits[r]) decay.seconds[r] = -kSecondsToFall / decay.fits[r]->slope;
    }
    return decay;
}

std::string decay_report(const ResponseDecay& response) {
    std::string report;
    bool missing = false;
    for (size_t c = 0; c < 2; ++c) {
        const ChannelDecay& decay = response.channels[c];
        std::string line = kChannelNames[c];
        line.resize(8, ' ');
        if (decay.silent) line += "silent after the impulse: nothing decays";
        // A silent channel skips the ranges, so it does not set off the n/a note.
        for (size_t r = 0; r < kDecayRanges.size() && !decay.silent; ++r) {
            std::string field =
                std::string(kDecayRanges[r].name) + " " + seconds_text(decay.seconds[r]);
            field.resize(std::max<size_t>(16, field.size() + 1), ' ');  // a column, or a space
            line += field;
            missing = missing || !decay.seconds[r];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        report += line + "\n";
    }
    if (missing) {
        report += "n/a: the response stops before it has fallen " +
                  std::to_string(int(kDecayMarginDb)) +
                  " dB below the end of that range; give a longer --tail\n";
    }
    return report;
}

}  // namespace spindrift::render
