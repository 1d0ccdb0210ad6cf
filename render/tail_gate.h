// The end of a tail that runs until it has died away: the first whole
// window of the tail whose level is below a floor on both channels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace spindrift::render {

// The default tail ends once a 100 ms window lies below -100 dBFS (RMS, each
// channel), counted in 10 ms steps from the input's end, and at the latest
// kMaxTailSeconds after it. The reverb answers its input 0.1 s later, so a
// window that began sooner could hold only the silence before that answer:
// the first window that counts begins kReverbOnsetSeconds into the tail.
inline constexpr double kTailFloorDbfs = -100.0;
inline constexpr double kTailWindowSeconds = 0.1;
inline constexpr double kTailStepSeconds = 0.01;
inline constexpr double kReverbOnsetSeconds = 0.1;
inline constexpr double kMaxTailSeconds = 120.0;

class TailGate {
public:
    explicit TailGate(int rate);

    // Frames of the tail, in order; returns how many of them belong to it:
    // all, or up to the end of the first window under the floor.
    size_t take(const float* stereo, size_t frames);
    bool closed() const { return closed_; }
    // The louder channel's level over the last whole window, in dBFS;
    // nullopt before a window is complete.
    std::optional<double> level_dbfs() const;

private:
    void end_step();

    size_t stepFrames_;
    size_t windowSteps_;
    size_t firstEndStep_;  // steps of the tail before a window may close it
    size_t stepsTaken_ = 0;
    double floorEnergy_;  // per channel, over a window
    size_t inStep_ = 0;   // frames of the current step so far
    double stepEnergy_[2] = {0, 0};
    std::deque<double> steps_[2];  // the last windowSteps_ steps' energies
    bool closed_ = false;
};

}  // namespace spindrift::render
