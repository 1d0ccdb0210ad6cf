// The handlers' tables: Mode's voice-4 settings and pan sets, Dwell's curves.
#include "params/tables.h"

#include "exports.h"

namespace params {

// Per Mode: tapDelay[4], lfoDepth[4], lfoRate[4], then the sine, saw and
// triangle weights (Q31) of voice 4's LFO. Stable sweeps a 12000-sample tap
// gently; Critical and Hazard double it and sweep it whole.
const int32_t modeTable[3][mode::kColumns] = {
    {0x2EE00000, 0x00414E5E, 0x0002BB0D, 0x7FFFFFFF, 0, 0},  // Stable: sine
    {0x5DC00000, 0x5DC00000, 0x000014C8, 0, 0x7FFFFFFF, 0},  // Critical: rising saw
    {0x5DC00000, 0x5DC00000, 0x0001B322, 0, 0, 0x7FFFFFFF},  // Hazard: triangle
};

// Pan gains of voices 4..7: tapPanL[4..7], then tapPanR[4..7].
const float modePanHazard[2 * mode::kPanGains] = {0.74f, 0.0896f, 0.54f,   0.4f,
                                                  0.0f,  0.64f,   0.4374f, 0.4f};
const float modePanOther[2 * mode::kPanGains] = {0.74f,   0.3392f, 0.54f,   0.4f,
                                                 0.2738f, 0.64f,   0.3834f, 0.4f};

}  // namespace params

// The feedback network's coupling gain over the Dwell range.
FX_EXPORT const float Fx_REV_PerticleR_Dwell_fb_tbl[params::kDwellFbCount] = {
    0.4f, 0.45f, 0.5f, 0.55f, 0.6f, 0.65f, 0.7f, 0.75f, 0.8f};

// The Arena's decay time (-60 dB) over the Dwell range, in milliseconds.
FX_EXPORT const float g_Fx_REV_PerticleR_Dwell_tbl[params::kDwellTimeCount] = {
    2500.0f,  2500.0f,  4000.0f,  6000.0f,  8000.0f,  10000.0f,
    20000.0f, 30000.0f, 40000.0f, 50000.0f, 100000.0f};
