// TEMPORARY during bring-up: empty definitions of exports whose real code has
// not landed yet, so that the module links. Each area deletes its lines here
// when it adds the real routine; this file is deleted once it is empty.
#include "exports.h"

#define PENDING(name) FX_EXPORT void name(FxInstance*, FxHost*) {}

// params/
PENDING(Fx_REV_PerticleR_Mode_edit)
PENDING(Fx_REV_PerticleR_Dwell_edit)
PENDING(Fx_REV_PerticleR_Gain_edit)
PENDING(Fx_REV_PerticleR_WetMix_edit)
PENDING(Fx_REV_PerticleR_Mono_edit)
PENDING(Fx_REV_PerticleR_Level_edit)
PENDING(Fx_REV_PerticleR_onf)
PENDING(Fx_REV_PerticleR_tapmuteMute)
PENDING(Fx_REV_PerticleR_tapmuteOpen)
PENDING(Fx_REV_PerticleR_mixOpen)
FX_EXPORT float TBL_TO_VAL(int32_t, int32_t, const float*, int32_t) { return 0; }
FX_EXPORT int32_t TBL_TO_VAL_int(int32_t, int32_t, const int32_t*, int32_t) { return 0; }
FX_EXPORT const float g_Fx_REV_PerticleR_Dwell_tbl[11] = {};
FX_EXPORT const float Fx_REV_PerticleR_Dwell_fb_tbl[9] = {};
