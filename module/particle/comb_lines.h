// The eight comb lines of the particle reverb: circular regions at the start
// of the delay memory, addressed by byte offsets that are multiples of 4.
#pragma once

#include <cstdint>

#include "fx_instance.h"
#include "isa.h"

inline constexpr int kCombCount = 8;

// Line 0 cycles through only its first 4964 samples of this room.
inline constexpr int32_t kLine0RoomBytes = 76800;

struct CombLine {
    uint8_t* start;
    int32_t size;  // bytes: the line's length x 4
};

// Divides the delay memory into combLines and hands the rest, from the end of
// line 7 on, to the Arena (arenaBase, arenaEnd, arenaSize).
void partition_delay_memory(FxInstance* instance, CombLine (&combLines)[kCombCount]);

// The partition is compiled once, for every CPU; these helpers in each build.
SPINDRIFT_ISA_BEGIN

// The voices and the network run the lane forms of the two offset helpers
// (comb_line_lanes.h); these are their test twins.

// An offset at or beyond the line's end is pulled back by its size, once.
inline int32_t wrap_read_offset(int32_t offset, int32_t size) {
    return offset >= size ? offset - size : offset;
}

// Write offsets move back one sample per frame, from 0 to the line's last sample.
inline int32_t step_write_offset(int32_t offset, int32_t size) {
    const int32_t o = offset - 4;
    return o < 0 ? o + size : o;
}

// The sample at offset 0, where a read straddling the line's end continues.
inline float first_sample(const uint8_t* start) { return *reinterpret_cast<const float*>(start); }

SPINDRIFT_ISA_END
