// Instance memory: the records the host allocates for every instance.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fx_host.h"
#include "slot_map.h"

// One 32-bit slot of the parameter or state block. Which member is live is
// part of the slot's contract (see slot_map.h).
union FxSlot {
    float f;
    int32_t i;
    uint32_t u;
};
static_assert(sizeof(FxSlot) == 4);

struct alignas(8) FxParamBlock {
    FxSlot slot[param::kCount];
};
static_assert(sizeof(FxParamBlock) == 768);

struct FxStateBlock {
    FxSlot slot[state::kCount];
};
static_assert(sizeof(FxStateBlock) == 760);

struct FxDelayMemory {
    uint8_t* base;
    uint8_t* end;
    int32_t size;  // end - base, in bytes
};
static_assert(offsetof(FxDelayMemory, end) == kAbiWord);
static_assert(offsetof(FxDelayMemory, size) == 2 * kAbiWord);

struct FxInstance {
    uint32_t instanceId;
    uint32_t hostWord;
    FxParamBlock* paramBlock;
    FxStateBlock* stateBlock;
    FxDelayMemory* delayMemory;
};
static_assert(offsetof(FxInstance, paramBlock) == 8);
static_assert(offsetof(FxInstance, stateBlock) == 8 + kAbiWord);
static_assert(offsetof(FxInstance, delayMemory) == 8 + 2 * kAbiWord);

// The host's minimum delay memory: eight comb lines, then the Arena region.
inline constexpr int32_t kCombRegionBytes = 485316;
inline constexpr int32_t kArenaMinBytes = 213648;
inline constexpr int32_t kDelayMemoryMinBytes = kCombRegionBytes + kArenaMinBytes;  // 698964

// Pointer slots span two 32-bit slots (a wasm32 pointer fills the first); the
// parameter block's 8-byte alignment keeps them naturally aligned.
inline uint8_t* load_pointer(const FxParamBlock* p, int slot) {
    uint8_t* v;
    __builtin_memcpy(&v, &p->slot[slot], sizeof v);
    return v;
}

inline void store_pointer(FxParamBlock* p, int slot, uint8_t* v) {
    __builtin_memcpy(&p->slot[slot], &v, sizeof v);
}
