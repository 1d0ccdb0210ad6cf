#include "voices.h"

#include <bit>

#include "q31.h"

namespace {

inline constexpr int kVoice4 = 4;
inline constexpr int kVoice7 = 7;

// 2^-31: turns the fraction, scaled by 32768, into f / 65536 exactly.
inline constexpr float kFractionScale = std::bit_cast<float>(0x30000000u);

// A tap position split into whole samples and the interpolation weight.
struct TapSplit {
    int32_t whole;
    float weight;
};

int32_t advance_phase(VoiceBank& bank, int k) {
    bank.lfoPhase[k] = wrap_add(bank.lfoPhase[k], bank.lfoRate[k]);
    return bank.lfoPhase[k];
}

// Parabolic sine, rising saw and triangle, weighted and summed with wrap-around.
int32_t voice4_lfo(const VoiceBank& bank, int32_t p) {
    const int32_t sineTerm = q31_mul(bank.waveSine, parabolic_sine(p));
    const int32_t sawTerm = q31_mul((p >> 1) + 0x40000000, bank.waveSaw);
    const int32_t triTerm = q31_mul(bank.waveTriangle, q31_abs(p));
    return wrap_add(wrap_add(sineTerm, sawTerm), triTerm);
}

// Voice 4's base delay glides to its target through a one-pole smoother.
int32_t smooth_voice4_delay(VoiceBank& bank) {
    bank.smoothedDelay = wrap_add(q31_mul(bank.smoothedDelay, bank.smoothKeep),
                                  q31_mul(bank.tapDelay[kVoice4], bank.smoothIn));
    return bank.smoothedDelay;
}

// Negative positions (a depth above the base delay) read the newest sample.
int32_t tap_position(int32_t delay, int32_t lfo, int32_t depth) {
    const int32_t pos = wrap_sub(delay, q31_mul(lfo, depth));
    return pos < 0 ? 0 : pos;
}

// Scaling by 0x7FFFFFFF / 2^31 makes m = pos - 1 for positive positions:
// the newest sample already lies one frame back.
TapSplit split_position(int32_t pos) {
    const int32_t m = static_cast<int32_t>((static_cast<int64_t>(pos) * kQ31Max) >> 31);
    const int32_t fraction = m & 0xFFFF;
    const float scaled = static_cast<float>(fraction * 32768);
    return {m >> 16, scaled * kFractionScale};
}

// Linear interpolation between the samples whole + 1 and whole + 2 frames old.
float read_tap(const CombLine& line, int32_t writeOffset, TapSplit split) {
    const int32_t i0 = wrap_read_offset(writeOffset + 4 * split.whole, line.size);
    const int32_t i1 = wrap_read_offset(writeOffset + 4 * (split.whole + 1), line.size);
    const float a = read_sample(line, i0);
    const float b = read_sample(line, i1);
    const float slope = b - a;
    return __builtin_fmaf(slope, split.weight, a);
}

}  // namespace

void load_voices(VoiceBank& bank, const FxInstance* instance) {
    const FxSlot* params = instance->paramBlock->slot;
    const FxSlot* state = instance->stateBlock->slot;
    for (int k = 0; k < kCombCount; ++k) {
        bank.tapDelay[k] = params[param::tapDelay + k].i;
        bank.lfoRate[k] = params[param::lfoRate(k)].i;
        bank.lfoPhase[k] = params[param::lfoPhase(k)].i;
        bank.lfoDepth[k] = params[param::lfoDepth + k].i;
        bank.panL[k] = params[param::tapPanL + k].f;
        bank.panR[k] = params[param::tapPanR + k].f;
    }
    bank.waveSine = params[param::voice4WaveSine].i;
    bank.waveSaw = params[param::voice4WaveSaw].i;
    bank.waveTriangle = params[param::voice4WaveTriangle].i;
    bank.smoothIn = params[param::delaySmoothIn].i;
    bank.smoothKeep = params[param::delaySmoothKeep].i;
    bank.smoothedDelay = state[state::voice4DelaySmooth].i;
    bank.voice7Eq = load_biquad(params, param::voice7Eq);
    bank.voice7Hist = load_history(state, state::voice7EqHist);
}

void store_voices(const VoiceBank& bank, FxInstance* instance) {
    FxSlot* params = instance->paramBlock->slot;
    FxSlot* state = instance->stateBlock->slot;
    for (int k = 0; k < kCombCount; ++k) params[param::lfoPhase(k)].i = bank.lfoPhase[k];
    state[state::voice4DelaySmooth].i = bank.smoothedDelay;
    store_history(state, state::voice7EqHist, bank.voice7Hist);
}

StereoPair voices_step(VoiceBank& bank, const CombLine (&combLines)[kCombCount],
                       const int32_t (&writeOffset)[kCombCount], float gain,
                       float (&tapOut)[kCombCount]) {
    float left = 0.0f;
    float right = 0.0f;
    for (int k = 0; k < kCombCount; ++k) {
        const int32_t p = advance_phase(bank, k);
        const int32_t lfo = k == kVoice4 ? voice4_lfo(bank, p) : parabolic_sine(p);
        const int32_t delay = k == kVoice4 ? smooth_voice4_delay(bank) : bank.tapDelay[k];
        const TapSplit split = split_position(tap_position(delay, lfo, bank.lfoDepth[k]));
        const float y = read_tap(combLines[k], writeOffset[k], split) * gain;

        if (k != kVoice7) {
            tapOut[k] = y;
            left = __builtin_fmaf(y, bank.panL[k], left);
            right = __builtin_fmaf(y, bank.panR[k], right);
        } else {
            const float yf = biquad_x2_x1_y1_y2_x(bank.voice7Eq, bank.voice7Hist, y);
            bank.voice7Hist.push(y, yf);
            tapOut[k] = yf;
            left = __builtin_fmaf(bank.panL[k], yf, left);
            right = __builtin_fmaf(bank.panR[k], yf, right);
        }
    }
    return {left, right};
}
