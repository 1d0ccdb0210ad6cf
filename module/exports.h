// Everything the module exports, under plain C names. Nothing else is
// visible outside the shared object (it is built with hidden visibility).
#pragma once

#include <cstdint>

#include "fx_instance.h"
#include "fx_package.h"

// The C linkage keeps each name unmangled, so a lookup by plain name finds it, and the attribute
// overrides the build's hidden visibility for that one symbol. A definition can carry the macro
// too, as the block routines' do.
#define FX_EXPORT extern "C" __attribute__((visibility("default")))

// Package and descriptors.
FX_EXPORT void GetFxPackage(FxPackage* package);
// A const object at namespace scope would normally be local to its source file. Directly after
// extern "C" it counts as extern, so this is a declaration without an initialiser, and the one
// definition is shared. The bound is part of the type: a definition that includes this header with
// another length does not compile.
FX_EXPORT const FxParamDesc PerticleR[fxparam::kCount];
FX_EXPORT const uint8_t g_krt3_meta[12];

// Instance initialiser.
FX_EXPORT void Fx_REV_PerticleR_init(FxInstance* instance, FxHost* host);

// Parameter handlers and table interpolation.
FX_EXPORT void Fx_REV_PerticleR_Mode_edit(FxInstance* instance, FxHost* host);
// The handlers share the signature of the initialiser and the block routine, and return nothing,
// so a caller gets no status back.
FX_EXPORT void Fx_REV_PerticleR_Dwell_edit(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_REV_PerticleR_Gain_edit(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_REV_PerticleR_WetMix_edit(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_REV_PerticleR_Mono_edit(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_REV_PerticleR_Level_edit(FxInstance* instance, FxHost* host);
FX_EXPORT float TBL_TO_VAL(int32_t steps, int32_t index, const float* table, int32_t count);
// C linkage rules out overloading on the table's type, so the integer form needs a name of its
// own.
FX_EXPORT int32_t TBL_TO_VAL_int(int32_t steps, int32_t index, const int32_t* table, int32_t count);
FX_EXPORT const float g_Fx_REV_PerticleR_Dwell_tbl[11];
// Nine entries against eleven in the table above: an index or count that suits that one can run
// past the end here.
FX_EXPORT const float Fx_REV_PerticleR_Dwell_fb_tbl[9];

// Effect switching.
FX_EXPORT void Fx_REV_PerticleR_onf(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_REV_PerticleR_tapmuteMute(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_REV_PerticleR_tapmuteOpen(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_REV_PerticleR_mixOpen(FxInstance* instance, FxHost* host);

// Block processing.
FX_EXPORT void Fx_REV_PerticleR(FxInstance* instance, FxHost* host);
FX_EXPORT const int32_t perticle_comb_max_tbl[8];

// The Arena.
FX_EXPORT void Fx_SUB_Arena(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_SUB_Arena_init(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_SUB_Arena_onf(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_SUB_Arena_onf_aft(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_SUB_Arena_decay_set(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_SUB_Arena_decay_edit(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_SUB_Arena_predly_edit(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_SUB_Arena_tone_edit(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_SUB_Arena_mix_edit(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_SUB_Arena_outLv_edit(FxInstance* instance, FxHost* host);
FX_EXPORT void Fx_SUB_Arena_tapmuteMute(FxInstance* instance, FxHost* host);
FX_EXPORT const int32_t Fx_SUB_Arena_Read_Adr_tbl[15];
// Shorter than the read table, 7 entries to 15, so the two cannot share one index range.
FX_EXPORT const int32_t Fx_SUB_Arena_Write_Adr_tbl[7];
FX_EXPORT const float Fx_SUB_Arena_init_tbl[30];
FX_EXPORT const float Fx_SUB_Arena_decay_tbl[6];
FX_EXPORT const float Fx_SUB_Arena_tone1_tbl[3];
FX_EXPORT const float Fx_SUB_Arena_tone2_tbl[3];
