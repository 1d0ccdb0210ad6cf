#include "signals.h"

#include <array>
#include <cstdint>

#include "engine.h"

namespace spindrift::render {

namespace {

struct Pluck {
    double startSeconds;
    int period;  // string length in samples: the pitch is 48000 / period Hz
    float level;
    float pan;  // 0 left .. 1 right
};

// The demo's notes: an A minor arpeggio, then the chord's root an octave up.
constexpr std::array<Pluck, 5> kPlucks = {{
    {0.00, 218, 0.5f, 0.30f},  // A3
    {0.40, 183, 0.4f, 0.55f},  // C4
    {0.80, 145, 0.4f, 0.70f},  // E4
    {1.20, 109, 0.4f, 0.45f},  // A4
    {1.60, 218, 0.3f, 0.60f},  // A3 again
}};
constexpr double kClickSeconds = 2.40;
constexpr float kClickLevel = 0.8f;
constexpr int kClickFrames = 24;  // a short decaying pulse
constexpr double kDemoSeconds = 3.0;
constexpr float kStringDamping = 0.996f;  // loss per trip around the string

// Noise in [-1, 1) from a linear congruential generator.
class Noise {
public:
    float next() {
        state_ = state_ * 1664525u + 1013904223u;
        return float(int32_t(state_)) * (1.0f / 2147483648.0f);
    }

private:
    uint32_t state_ = 22222u;
};

// Karplus-Strong: a noise burst circulating through an averaging loop.
void add_pluck(std::vector<float>& stereo, const Pluck& pluck, Noise& noise) {
    std::vector<float> string(size_t(pluck.period));
    for (float& s : string) s = noise.next();
    const float left = pluck.level * (1.0f - pluck.pan);
    const float right = pluck.level * pluck.pan;
    size_t frames = stereo.size() / 2;
    size_t at = 0;
    for (size_t f = size_t(pluck.startSeconds * kSampleRate); f < frames; ++f) {
        size_t next = (at + 1) % string.size();
        float sum = string[at] + string[next];
        float half = sum * 0.5f;
        float out = string[at];
        string[at] = half * kStringDamping;
        at = next;
        stereo[2 * f] += out * left;
        stereo[2 * f + 1] += out * right;
    }
}

void add_click(std::vector<float>& stereo) {
    size_t start = size_t(kClickSeconds * kSampleRate);
    float level = kClickLevel;
    for (int i = 0; i < kClickFrames; ++i) {
        float sign = (i % 2 == 0) ? 1.0f : -1.0f;
        stereo[2 * (start + i)] += sign * level;
        stereo[2 * (start + i) + 1] += sign * level;
        level = level * 0.7f;
    }
}

}  // namespace

std::vector<float> demo_signal() {
    std::vector<float> stereo(2 * size_t(kDemoSeconds * kSampleRate));
    Noise noise;
    for (const Pluck& pluck : kPlucks) add_pluck(stereo, pluck, noise);
    add_click(stereo);
    return stereo;
}

std::vector<float> unit_impulse() { return {1.0f, 1.0f}; }

}  // namespace spindrift::render
