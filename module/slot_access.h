// Small accessors the module's routines use on the instance records.
#pragma once

#include <bit>
#include <cstdint>

#include "fx_host.h"
#include "fx_instance.h"
#include "glide.h"
#include "isa.h"

// Turns slot indices and instance ids into the addresses and calls the host interface takes. The
// two ramps hand the host a slot's address in the parameter block, not its current value, together
// with the target.
SPINDRIFT_ISA_BEGIN

inline FxSlot* params_of(FxInstance* instance) { return instance->paramBlock->slot; }
inline FxSlot* state_of(FxInstance* instance) { return instance->stateBlock->slot; }
inline float* float_slot(FxInstance* instance, int slot) {
    return &instance->paramBlock->slot[slot].f;
}

inline int32_t get_param(FxInstance* instance, FxHost* host, int32_t index) {
    return host->getParam(instance->instanceId, index);
}

inline void ramp_to(FxInstance* instance, FxHost* host, int slot, float target) {
    host->rampTo(float_slot(instance, slot), 0, target, glide::kTime);
}

// rateBits is reinterpreted, not converted: 0x3F800000 reaches the host as 1.0f, whereas a plain 1
// would arrive as a tiny denormal.
inline void ramp_rate(FxInstance* instance, FxHost* host, int slot, float target,
                      uint32_t rateBits = glide::kRateBits) {
    host->rampRate(float_slot(instance, slot), 0, target, std::bit_cast<float>(rateBits));
}

// Not busy: hostBusy() returned 0, and only then instanceBusy() a zero byte.
inline bool host_not_busy(FxInstance* instance, FxHost* host) {
    return host->hostBusy() == 0 && host->instanceBusy(instance->instanceId) == 0;
}

SPINDRIFT_ISA_END
