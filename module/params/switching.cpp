// Effect switching: On/Off and Trail move the effect between On, Trail and
// Off; the mute closes the taps and the recirculation at once, the re-open
// brings them back a little later.
#include "arena/arena_tables.h"
#include "exports.h"
#include "params/tables.h"
#include "slot_access.h"

namespace {

bool effect_on(FxInstance* instance, FxHost* host) {
    return get_param(instance, host, fxparam::kOnOff) != 0;
}

bool trail_on(FxInstance* instance, FxHost* host) {
    return get_param(instance, host, fxparam::kTrail) != 0;
}

// On or Trail: the output crossfades to the effect; new input enters the
// feedback network only while the effect is on. The taps and the coupling
// stay as they are until the posted re-open.
void open_effect(FxInstance* instance, FxHost* host) {
    ramp_to(instance, host, param::inputGain, effect_on(instance, host) ? 1.0f : 0.0f);
    ramp_to(instance, host, param::effectFade, 1.0f);
    host->postDelayed(Fx_REV_PerticleR_tapmuteOpen, params::kReopenDelay, instance->instanceId);
}

// Off: gates shut, the tail stops rather than decays.
void close_effect(FxInstance* instance, FxHost* host) {
    ramp_to(instance, host, param::inputGain, 0.0f);
    ramp_to(instance, host, param::effectFade, 0.0f);
    Fx_REV_PerticleR_tapmuteMute(instance, host);
    host->notifyOff(instance, host);
}

void reopen_taps(FxInstance* instance, FxHost* host) {
    ramp_to(instance, host, param::tapGain, 1.0f);
    Fx_REV_PerticleR_Dwell_edit(instance, host);
}

}  // namespace

FX_EXPORT void Fx_REV_PerticleR_onf(FxInstance* instance, FxHost* host) {
    // Trail is asked for only when the effect is off.
    if (!effect_on(instance, host) && !trail_on(instance, host)) close_effect(instance, host);
    else open_effect(instance, host);
    Fx_REV_PerticleR_WetMix_edit(instance, host);  // dryGain follows the new state
    Fx_SUB_Arena_onf(instance, host);
}

FX_EXPORT void Fx_REV_PerticleR_tapmuteMute(FxInstance* instance, FxHost* host) {
    ramp_to(instance, host, param::tapGain, 0.0f);
    FxSlot* p = params_of(instance);
    p[param::dwellCoupling].f = 0.0f;
    for (int k = 0; k < arena::kCombs; ++k) p[param::arenaDecay + k].f = 0.0f;
    Fx_SUB_Arena_tapmuteMute(instance, host);
}

FX_EXPORT void Fx_REV_PerticleR_tapmuteOpen(FxInstance* instance, FxHost* host) {
    reopen_taps(instance, host);
}

FX_EXPORT void Fx_REV_PerticleR_mixOpen(FxInstance* instance, FxHost* host) {
    reopen_taps(instance, host);
}
