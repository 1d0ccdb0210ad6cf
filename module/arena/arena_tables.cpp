// The Arena's exported tables. Floats given as bit patterns are exact.
#include <bit>

#include "arena_tables.h"
#include "exports.h"

namespace {
constexpr float f(uint32_t bits) { return std::bit_cast<float>(bits); }
}  // namespace

// Sample offsets copied to arenaReadAdr[0..14] and arenaWriteAdr[0..6].
FX_EXPORT const int32_t Fx_SUB_Arena_Read_Adr_tbl[15] = {
    arena::kReadTable[0],  arena::kReadTable[1],  arena::kReadTable[2],  arena::kReadTable[3],
    arena::kReadTable[4],  arena::kReadTable[5],  arena::kReadTable[6],  arena::kReadTable[7],
    arena::kReadTable[8],  arena::kReadTable[9],  arena::kReadTable[10], arena::kReadTable[11],
    arena::kReadTable[12], arena::kReadTable[13], arena::kReadTable[14]};

FX_EXPORT const int32_t Fx_SUB_Arena_Write_Adr_tbl[7] = {
    arena::kWriteTable[0], arena::kWriteTable[1], arena::kWriteTable[2], arena::kWriteTable[3],
    arena::kWriteTable[4], arena::kWriteTable[5], arena::kWriteTable[6]};

// Initial values of param slots arenaInGain..arenaDry (142..171).
FX_EXPORT const float Fx_SUB_Arena_init_tbl[30] = {
    2.0f,                                                     // arenaInGain
    f(0x3ffb4818), f(0xbffb4818), f(0x3f77c1ae),              // arenaHpf B0, B1, A1
    1.0f,          0.0f,          0.0f,          0.0f, 0.0f,  // arenaTone1 B0, B1, B2, A1, A2
    1.0f,                                                     // arenaPredlySend
    0.0f,                                                     // arenaTankIn
    f(0x3f6001c0), 0.0f,          0.0f,          1.0f,        // arenaDiff In, Fb, Ff, Out
    f(0x3ec00180),                                            // arenaCombIn
    f(0x3f0d98db), f(0x3ee4ce49),                             // arenaDampIn, arenaDampFb
    0.0f,          0.0f,          0.0f,          0.0f,        // arenaDecay[0..3]
    0.0f,                                                     // arenaEarly
    f(0x3e800100), f(0x3e800100),                             // arenaTapGainL, arenaTapGainR
    1.0f,          0.0f,          0.0f,                       // arenaTone2 B0, B1, A1
    0.0f,                                                     // arenaMix
    1.0f,                                                     // arenaDry
};

// Glide targets of Fx_SUB_Arena_decay_set: arenaDecay[0..3], arenaDiffFf,
// arenaDiffFb.
FX_EXPORT const float Fx_SUB_Arena_decay_tbl[6] = {f(0xbf34bb69), f(0xbf3a5d75), f(0xbf3e837d),
                                                   f(0xbf4c3598), f(0x3f1f3b3e), f(0xbf1f3b3e)};

// Tone filter coefficients: arenaTone1B0, arenaTone1B1, arenaTone1A1.
FX_EXPORT const float Fx_SUB_Arena_tone1_tbl[3] = {f(0x3ddf335c), f(0x3ddf335c), f(0x3f312e21)};

// Shelf coefficients copied to arenaTone2B0, arenaTone2B1, arenaTone2A1.
FX_EXPORT const float Fx_SUB_Arena_tone2_tbl[3] = {f(0x3faea964), f(0xbf90e129), f(0x3f446f8b)};
