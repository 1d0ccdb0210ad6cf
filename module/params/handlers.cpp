// Parameter handlers: each asks the host for its parameter's current value
// every time it needs it, and stores or glides the slots that follow from it.
#include <bit>

#include "arena/arena_tables.h"
#include "exports.h"
#include "params/tables.h"
#include "slot_access.h"

namespace {

using params::mode::kVoice;

// Voice 4's setting in one column of the current Mode's row.
int32_t mode_setting(FxInstance* instance, FxHost* host, int column) {
    return params::modeTable[get_param(instance, host, fxparam::kMode)][column];
}

// One pan gain of voices 4..7 for the current Mode.
float mode_pan(FxInstance* instance, FxHost* host, int entry) {
    const bool hazard = get_param(instance, host, fxparam::kMode) == params::mode::kHazard;
    return (hazard ? params::modePanHazard : params::modePanOther)[entry];
}

// Arena comb k's length in samples: its read tap minus its write position.
int32_t arena_comb_length(const FxSlot* p, int k) {
    const uint32_t read = p[param::arenaReadAdr + arena::read::comb(k)].u;
    const uint32_t write = p[param::arenaWriteAdr + arena::write::comb(k)].u;
    return static_cast<int32_t>(read - write);
}

// Samples to whole milliseconds at 48 kHz, truncated toward zero.
int32_t samples_to_ms(int32_t samples) {
    const auto scaled = static_cast<int32_t>(static_cast<uint32_t>(samples) * params::kMsNumerator);
    return scaled / params::kMsDenominator;
}

float dwell_value(FxInstance* instance, FxHost* host, const float* table, int32_t count) {
    return TBL_TO_VAL(params::kPercentSteps, get_param(instance, host, fxparam::kDwell), table,
                      count);
}

// Full dry signal up to WetMix 90, and whenever the trail of a switched-off
// effect is sounding; above 90 the dry signal falls over the last ten steps.
float dry_gain(FxInstance* instance, FxHost* host) {
    if (get_param(instance, host, fxparam::kTrail) != 0 &&
        get_param(instance, host, fxparam::kOnOff) == 0)
        return 1.0f;
    if (static_cast<uint32_t>(get_param(instance, host, fxparam::kWetMix)) <= params::kDryFullMax)
        return 1.0f;
    const uint32_t m = static_cast<uint32_t>(get_param(instance, host, fxparam::kWetMix));
    const auto index = static_cast<int32_t>(m - (params::kDryFullMax + 1));
    return host->mapCurve(params::kDryCurveSteps, kCurveEqualPower, index, 0.0f, 1.0f);
}

}  // namespace

FX_EXPORT void Fx_REV_PerticleR_Mode_edit(FxInstance* instance, FxHost* host) {
    using namespace params::mode;
    FxSlot* p = params_of(instance);
    // Voice 4's waveform weights stay 0 until its new delay, depth and rate
    // are in place.
    for (int w = 0; w < kWaves; ++w) p[param::voice4Wave + w].i = 0;
    p[param::tapDelay + kVoice].i = mode_setting(instance, host, kTapDelay);
    p[param::lfoDepth + kVoice].i = mode_setting(instance, host, kLfoDepth);
    p[param::lfoRate(kVoice)].i = mode_setting(instance, host, kLfoRate);
    p[param::lfoPhase(kVoice)].i = 0;  // the LFO restarts
    for (int i = 0; i < kPanGains; ++i)
        ramp_to(instance, host, param::tapPanL + kVoice + i, mode_pan(instance, host, i));
    for (int i = 0; i < kPanGains; ++i)
        ramp_to(instance, host, param::tapPanR + kVoice + i,
                mode_pan(instance, host, kPanGains + i));
    for (int w = 0; w < kWaves; ++w)
        p[param::voice4Wave + w].i = mode_setting(instance, host, kWaveSine + w);
}

FX_EXPORT void Fx_REV_PerticleR_Dwell_edit(FxInstance* instance, FxHost* host) {
    const float coupling =
        dwell_value(instance, host, Fx_REV_PerticleR_Dwell_fb_tbl, params::kDwellFbCount);
    ramp_rate(instance, host, param::dwellCoupling, coupling);

    const float decayMs =
        dwell_value(instance, host, g_Fx_REV_PerticleR_Dwell_tbl, params::kDwellTimeCount);
    const float perMs = 1.0f / decayMs;
    const FxSlot* p = params_of(instance);
    for (int k = 0; k < arena::kCombs; ++k) {
        // The loop gain that makes comb k fall by 60 dB in decayMs.
        const float combMs = static_cast<float>(samples_to_ms(arena_comb_length(p, k)));
        const float exponent = combMs * perMs;
        const float gain = host->power(std::bit_cast<float>(params::kMinus60dBBits), exponent);
        ramp_rate(instance, host, param::arenaDecay + k, -gain);
    }
}

FX_EXPORT void Fx_REV_PerticleR_Gain_edit(FxInstance* instance, FxHost* host) {
    const int32_t m = get_param(instance, host, fxparam::kGain);
    const float db = host->mapCurve(params::kPercentSteps, kCurveLine, m, params::kGainTopDb,
                                    params::kGainBottomDb);
    const float exponent = db * std::bit_cast<float>(params::kDbToExponentBits);
    const float linear = host->power(10.0f, exponent);
    ramp_to(instance, host, param::gainTrim,
            linear * std::bit_cast<float>(params::kGainTrimScaleBits));
}

FX_EXPORT void Fx_REV_PerticleR_WetMix_edit(FxInstance* instance, FxHost* host) {
    const int32_t m = get_param(instance, host, fxparam::kWetMix);
    const float wet = host->mapCurve(params::kPercentSteps, kCurveEqualPower, m, 1.0f, 0.0f);
    ramp_rate(instance, host, param::wetGain, wet, glide::kSlowRateBits);
    ramp_to(instance, host, param::dryGain, dry_gain(instance, host));
}

FX_EXPORT void Fx_REV_PerticleR_Mono_edit(FxInstance* instance, FxHost* host) {
    const bool mono = get_param(instance, host, fxparam::kMono) != 0;
    ramp_to(instance, host, param::monoBlend, mono ? 1.0f : 0.0f);
}

FX_EXPORT void Fx_REV_PerticleR_Level_edit(FxInstance* instance, FxHost* host) {
    const float level = host->mapCurve(params::kLevelSteps, kCurveLine, params::kLevelIndex,
                                       params::kLevelTop, 0.0f);
    ramp_to(instance, host, param::outputLevel, level);
}
