// The module's face towards the host: the package, the descriptors, the
// value-to-text routines and the metadata record.
#include "exports.h"

namespace {

// Cells end in zero bytes; a cell's last byte is never read.
constexpr char onOffLabels[2][5] = {"Off", "On"};
constexpr char modeLabels[3][9] = {"Stable", "Critical", "Hazard"};

// Copies up to `limit` characters of a zero-padded cell, then terminates.
void copy_label(const char* cell, int limit, char* out) {
    int n = 0;
    while (n < limit && cell[n] != 0) {
        out[n] = cell[n];
        ++n;
    }
    out[n] = 0;
}

void Fx_REV_PerticleR_OnOff_text(uint32_t value, char* out) {
    copy_label(onOffLabels[0] + value * 5u, 4, out);
}

void Fx_REV_PerticleR_Mode_text(uint32_t value, char* out) {
    copy_label(modeLabels[0] + value * 9u, 8, out);
}

// Descriptor n, its range and default from fxparam::kRanges.
constexpr FxParamDesc descriptor(int32_t n, int32_t hostInfoA, FxRoutine edit, FxRoutine process,
                                 FxTextRoutine text, int32_t hostInfoB) {
    const fxparam::Range range = fxparam::kRanges[n];
    return {range.maxValue, range.defaultValue, hostInfoA, 0, edit, process, text, hostInfoB, 0};
}

}  // namespace

FX_EXPORT const FxParamDesc PerticleR[fxparam::kCount] = {
    descriptor(fxparam::kOnOff, 0, Fx_REV_PerticleR_onf, nullptr, nullptr, 0),
    descriptor(fxparam::kEntry, 1, Fx_REV_PerticleR_init, Fx_REV_PerticleR, nullptr, 0),
    descriptor(fxparam::kMode, 0, Fx_REV_PerticleR_Mode_edit, nullptr, Fx_REV_PerticleR_Mode_text,
               0),
    descriptor(fxparam::kDwell, 100, Fx_REV_PerticleR_Dwell_edit, nullptr, nullptr, 4),
    descriptor(fxparam::kGain, 100, Fx_REV_PerticleR_Gain_edit, nullptr, nullptr, 4),
    descriptor(fxparam::kWetMix, 100, Fx_REV_PerticleR_WetMix_edit, nullptr, nullptr, 4),
    descriptor(fxparam::kMono, 0, Fx_REV_PerticleR_Mono_edit, nullptr, Fx_REV_PerticleR_OnOff_text,
               0),
    descriptor(fxparam::kTrail, 0, Fx_REV_PerticleR_onf, nullptr, Fx_REV_PerticleR_OnOff_text, 1),
};

FX_EXPORT __attribute__((section(".krt3_meta"), aligned(8), used)) const uint8_t g_krt3_meta[12] = {
    0x10, 0x01, 0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x6E, 0x00, 0x00, 0x00};

FX_EXPORT void GetFxPackage(FxPackage* package) {
    package->paramCount = fxparam::kCount;
    package->params = PerticleR;
    package->muteRoutine = Fx_REV_PerticleR_tapmuteMute;
}
