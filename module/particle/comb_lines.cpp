/*
 * Carves the instance's delay memory into eight fixed-length circular lines and leaves the
 * remainder to the Arena through three parameter slots.
 */
#include "comb_lines.h"

#include "exports.h"

// Comb line lengths in samples, line 0 first.
FX_EXPORT const int32_t perticle_comb_max_tbl[kCombCount] = {4964,  7311,  9030,  9768,
                                                             24150, 14509, 17871, 19490};

void partition_delay_memory(FxInstance* instance, CombLine (&combLines)[kCombCount]) {
    const FxDelayMemory* memory = instance->delayMemory;
    uint8_t* cursor = memory->base + kLine0RoomBytes;
    combLines[0].start = memory->base;
    combLines[0].size = perticle_comb_max_tbl[0] * 4;
    for (int k = 1; k < kCombCount; ++k) {
        combLines[k].start = cursor;
        combLines[k].size = perticle_comb_max_tbl[k] * 4;
        cursor += combLines[k].size;
    }

    FxParamBlock* params = instance->paramBlock;
    uint8_t* arenaEnd = memory->end;
    store_pointer(params, param::arenaBase, cursor);
    store_pointer(params, param::arenaEnd, arenaEnd);
    // The cursor now stands 485316 bytes past base (76800 + 4 x 102129 samples); the memory's end
    // must not lie below that, or this unsigned size wraps.
    params->slot[param::arenaSize].u = static_cast<uint32_t>(arenaEnd - cursor);
}
