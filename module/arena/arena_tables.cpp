// The Arena's exported tables. Floats given as bit patterns are exact.
#include <bit>

#include "exports.h"

namespace {
constexpr float f(uint32_t bits) { return std::bit_cast<float>(bits); }
}  // namespace

// Sample offsets copied to arenaReadAdr[0..14]: pre-delay, diffusion 1 and 2,
// combs 0..3, then the output taps left/right of combs 0..3. The pre-delay
// entry is replaced by the pre-delay routine.
FX_EXPORT const int32_t Fx_SUB_Arena_Read_Adr_tbl[15] = {
    19201, 21525, 23211, 32069, 40144, 47660, 53411, 24558,
    24905, 33128, 33369, 40930, 40930, 47807, 47807};

// Sample offsets copied to arenaWriteAdr[0..6]: pre-delay, diffusion 1 and 2,
// combs 0..3.
FX_EXPORT const int32_t Fx_SUB_Arena_Write_Adr_tbl[7] = {0,     19202, 21527, 23213,
                                                         32070, 40145, 47661};

// Initial values of param slots arenaInGain..arenaDry (142..171).
FX_EXPORT const float Fx_SUB_Arena_init_tbl[30] = {
    2.0f,                                      // arenaInGain
    f(0x3ffb4818), f(0xbffb4818), f(0x3f77c1ae),  // arenaHpf B0, B1, A1
    1.0f, 0.0f, 0.0f, 0.0f, 0.0f,              // arenaTone1 B0, B1, B2, A1, A2
    1.0f,                                      // arenaPredlySend
    0.0f,                                      // arenaTankIn
    f(0x3f6001c0), 0.0f, 0.0f, 1.0f,           // arenaDiff In, Fb, Ff, Out
    f(0x3ec00180),                             // arenaCombIn
    f(0x3f0d98db), f(0x3ee4ce49),              // arenaDampIn, arenaDampFb
    0.0f, 0.0f, 0.0f, 0.0f,                    // arenaDecay[0..3]
    0.0f,                                      // arenaEarly
    f(0x3e800100), f(0x3e800100),              // arenaTapGainL, arenaTapGainR
    1.0f, 0.0f, 0.0f,                          // arenaTone2 B0, B1, A1
    0.0f,                                      // arenaMix
    1.0f,                                      // arenaDry
};

// Glide targets of Fx_SUB_Arena_decay_set: arenaDecay[0..3], arenaDiffFf,
// arenaDiffFb.
FX_EXPORT const float Fx_SUB_Arena_decay_tbl[6] = {
    f(0xbf34bb69), f(0xbf3a5d75), f(0xbf3e837d), f(0xbf4c3598), f(0x3f1f3b3e), f(0xbf1f3b3e)};

// Tone filter coefficients: arenaTone1B0, arenaTone1B1, arenaTone1A1.
FX_EXPORT const float Fx_SUB_Arena_tone1_tbl[3] = {f(0x3ddf335c), f(0x3ddf335c), f(0x3f312e21)};

// Shelf coefficients copied to arenaTone2B0, arenaTone2B1, arenaTone2A1.
FX_EXPORT const float Fx_SUB_Arena_tone2_tbl[3] = {f(0x3faea964), f(0xbf90e129), f(0x3f446f8b)};
