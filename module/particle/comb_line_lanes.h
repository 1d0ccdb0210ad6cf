// The comb lines as the lane stages see them, all eight side by side, and
// the line offsets of comb_lines.h on lanes, each giving in every lane its
// scalar twin's bits.
#pragma once

#include <cstdint>

#include "comb_lines.h"
#include "isa.h"
#include "lanes.h"

SPINDRIFT_ISA_BEGIN

// Lines 0..7 side by side, in one register or as lines 0..3 and 4..7.
struct CombLineLanes {
    uint8_t* start[kCombCount];
    Int8 size;
    Int8 lastSample;  // the offset of each line's last sample, size - 4
};

inline CombLineLanes line_lanes(const CombLine (&combLines)[kCombCount]) {
    CombLineLanes lanes;
    int32_t size[kCombCount], lastSample[kCombCount];
    for (int k = 0; k < kCombCount; ++k) {
        lanes.start[k] = combLines[k].start;
        size[k] = combLines[k].size;
        lastSample[k] = combLines[k].size - 4;
    }
    lanes.size = load_lanes8(size);
    lanes.lastSample = load_lanes8(lastSample);
    return lanes;
}

#if defined(__aarch64__) || defined(__AVX2__)
// Each lane's lesser of a and b read as unsigned: an offset moved below 0
// then lies above every offset, and the other one is taken.
template <IntLanes V>
inline V unsigned_least(V a, V b) {
    using U = UintLanes<V>;
    const U ua = reinterpret_cast<U>(a), ub = reinterpret_cast<U>(b);
    return reinterpret_cast<V>(ua < ub ? ua : ub);
}

template <IntLanes V>
inline V wrap_read_offset(V offset, V size) {
    return unsigned_least(offset, offset - size);
}
template <IntLanes V>
inline V step_write_offset(V offset, V size) {
    const V o = offset - 4;
    return unsigned_least(o, o + size);
}
#else
template <IntLanes V>
inline V wrap_read_offset(V offset, V size) {
    return offset - (size & (offset >= size));
}
template <IntLanes V>
inline V step_write_offset(V offset, V size) {
    const V o = offset - 4;
    return o + (size & (o < 0));
}
#endif

// The byte offset of a split position's whole samples (TapSplitOf::scaled,
// at least 0) on from `offset` (before any pull-back), offset a multiple of
// 4: shifted by 14, the whole samples come out times 4 and the fraction's
// top two bits below them, which the mask takes off again.
template <IntLanes V>
inline V offset_by_split(V offset, V scaled) {
    return (offset + (scaled >> 14)) & ~3;
}

#if !defined(__AVX2__)
// The eight-lane forms, a half at a time.
inline Int8 offset_by_split(Int8 offset, Int8 scaled) {
    return {offset_by_split(offset.low, scaled.low), offset_by_split(offset.high, scaled.high)};
}
inline Int8 wrap_read_offset(Int8 offset, Int8 size) {
    return {wrap_read_offset(offset.low, size.low), wrap_read_offset(offset.high, size.high)};
}
inline Int8 step_write_offset(Int8 offset, Int8 size) {
    return {step_write_offset(offset.low, size.low), step_write_offset(offset.high, size.high)};
}
#endif

SPINDRIFT_ISA_END
