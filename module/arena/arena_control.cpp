// The Arena's initialiser, its fixed settings, its switching and its mute.
// None reads a host parameter; the busy guards are their only conditions.
#include "arena_tables.h"
#include "exports.h"
#include "slot_access.h"

namespace {

float map_curve(FxHost* host, const arena::Curve& c) {
    return host->mapCurve(c.steps, c.kind, c.index, c.top, c.bottom);
}

// Bytes of the state slots first..last.
constexpr uint64_t state_bytes(int first, int last) {
    return static_cast<uint64_t>(last + 1 - first) * sizeof(FxSlot);
}

}  // namespace

FX_EXPORT void Fx_SUB_Arena_init(FxInstance* instance, FxHost* host) {
    FxSlot* p = params_of(instance);
    FxSlot* s = state_of(instance);

    p[param::arenaXfade].f = 1.0f;
    p[param::arenaSpare].f = 0.0f;
    p[param::arenaOutLv].f = 1.0f;
    p[param::arenaOpen].f = 0.0f;
    p[param::arenaOutGain].f = 1.0f;

    host->copyMem(&p[param::arenaReadAdr], Fx_SUB_Arena_Read_Adr_tbl,
                  sizeof Fx_SUB_Arena_Read_Adr_tbl);
    host->copyMem(&p[param::arenaInGain], Fx_SUB_Arena_init_tbl, sizeof Fx_SUB_Arena_init_tbl);
    host->copyMem(&p[param::arenaWriteAdr], Fx_SUB_Arena_Write_Adr_tbl,
                  sizeof Fx_SUB_Arena_Write_Adr_tbl);

    // Frame values and position, then the filter histories.
    host->fillMem(&s[state::arenaTap], 0, state_bytes(state::arenaTap, state::arenaPos));
    host->fillMem(&s[state::arenaHpfX1], 0, state_bytes(state::arenaHpfX1, state::arenaTone2RY1));

    Fx_SUB_Arena_predly_edit(instance, host);
    Fx_SUB_Arena_tone_edit(instance, host);
    Fx_SUB_Arena_mix_edit(instance, host);
    Fx_SUB_Arena_outLv_edit(instance, host);
}

// The tank input fades out and back in around the change of the pre-delay.
FX_EXPORT void Fx_SUB_Arena_predly_edit(FxInstance* instance, FxHost* host) {
    if (host_not_busy(instance, host)) ramp_rate(instance, host, param::arenaTankIn, 0.0f);
    params_of(instance)[param::arenaReadAdr + arena::read::preDelay].i = arena::kPreDelayOffset;
    if (host_not_busy(instance, host)) ramp_rate(instance, host, param::arenaTankIn, 1.0f);
}

// Tone1's B2 and A2 keep the init table's zeros, so the tone filter is first order.
FX_EXPORT void Fx_SUB_Arena_tone_edit(FxInstance* instance, FxHost* host) {
    FxSlot* p = params_of(instance);
    p[param::arenaTone1B0].f = Fx_SUB_Arena_tone1_tbl[0];
    p[param::arenaTone1B1].f = Fx_SUB_Arena_tone1_tbl[1];
    p[param::arenaTone1A1].f = Fx_SUB_Arena_tone1_tbl[2];
    host->copyMem(&p[param::arenaTone2B0], Fx_SUB_Arena_tone2_tbl, sizeof Fx_SUB_Arena_tone2_tbl);
}

FX_EXPORT void Fx_SUB_Arena_mix_edit(FxInstance* instance, FxHost* host) {
    ramp_to(instance, host, param::arenaMix, map_curve(host, arena::kMixCurve));
}

FX_EXPORT void Fx_SUB_Arena_outLv_edit(FxInstance* instance, FxHost* host) {
    ramp_rate(instance, host, param::arenaOutLv, map_curve(host, arena::kOutLvCurve),
              glide::kSlowRateBits);
}

FX_EXPORT void Fx_SUB_Arena_decay_set(FxInstance* instance, FxHost* host) {
    if (!host_not_busy(instance, host)) return;
    ramp_rate(instance, host, param::arenaDiffFf, Fx_SUB_Arena_decay_tbl[arena::decay::diffFf]);
    ramp_rate(instance, host, param::arenaDiffFb, Fx_SUB_Arena_decay_tbl[arena::decay::diffFb]);
    for (int k = 0; k < arena::kCombs; ++k)
        ramp_rate(instance, host, param::arenaDecay + k, Fx_SUB_Arena_decay_tbl[k]);
}

FX_EXPORT void Fx_SUB_Arena_decay_edit(FxInstance* instance, FxHost* host) {
    Fx_SUB_Arena_decay_set(instance, host);
}

// Whichever way the effect was switched, the Arena reopens a while later.
FX_EXPORT void Fx_SUB_Arena_onf(FxInstance* instance, FxHost* host) {
    host->postDelayedHost(Fx_SUB_Arena_onf_aft, arena::kReopenDelay, instance->instanceId, host);
}

// The gate and the tank input open even when busy; only the decay is guarded.
FX_EXPORT void Fx_SUB_Arena_onf_aft(FxInstance* instance, FxHost* host) {
    ramp_to(instance, host, param::arenaOpen, 1.0f);
    ramp_rate(instance, host, param::arenaTankIn, 1.0f);
    Fx_SUB_Arena_decay_set(instance, host);
}

// The gate closes as a glide; the tank stops taking and recirculating at once.
FX_EXPORT void Fx_SUB_Arena_tapmuteMute(FxInstance* instance, FxHost* host) {
    ramp_to(instance, host, param::arenaOpen, 0.0f);
    FxSlot* p = params_of(instance);
    p[param::arenaTankIn].f = 0.0f;
    for (int k = 0; k < arena::kCombs; ++k) p[param::arenaDecay + k].f = 0.0f;
    p[param::arenaDiffFb].f = 0.0f;
    p[param::arenaDiffFf].f = 0.0f;
}
