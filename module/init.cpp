// Fx_REV_PerticleR_init: brings an instance into its initial state.
#include "defaults.h"
#include "exports.h"

// Overwrites the parameter block with defaults and zeroes the state and delay memory, then runs
// the edit handlers and the Arena initialiser; run any earlier, whatever they store in those
// blocks would be wiped.
FX_EXPORT void Fx_REV_PerticleR_init(FxInstance* instance, FxHost* host) {
    FxParamBlock* params = instance->paramBlock;
    FxStateBlock* state = instance->stateBlock;
    FxDelayMemory* delay = instance->delayMemory;

    host->copyMem(params, kParamDefaults.data(), sizeof(FxParamBlock));
    host->fillMem(state, 0, sizeof(FxStateBlock));
    // The size must not be negative: sign-extended to 64 bits, -1 would ask for 2^64 - 1 bytes.
    host->fillMem(delay->base, 0, static_cast<uint64_t>(static_cast<int64_t>(delay->size)));
    Fx_REV_PerticleR_Mode_edit(instance, host);
    Fx_REV_PerticleR_Gain_edit(instance, host);
    Fx_REV_PerticleR_Dwell_edit(instance, host);
    Fx_REV_PerticleR_WetMix_edit(instance, host);
    Fx_REV_PerticleR_Mono_edit(instance, host);
    Fx_REV_PerticleR_Level_edit(instance, host);
    Fx_SUB_Arena_init(instance, host);
}
