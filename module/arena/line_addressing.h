// How the Arena finds its lines. All seven share one circular region,
// addressed from one running position that moves down a sample per frame;
// each line is a fixed pair of offsets from it (arena_tables.h). run_block
// cuts the block into runs in which no address wraps, so that inside a run
// every line's address just moves down one sample per frame.
//
// At the layout's own offsets (every instance once initialised) a run needs
// no pointer per line: its lines are constants from the frame address, and
// the lines from some offset up are the pulled-back ones. That offset is
// known at compile time in each of the 21 copies of the frame loop, one per
// wrap point (each distinct offset, and one with no line pulled back).
// That is most of the module's code: 21 x 1.8 KB of the AArch64 module's
// 56 KB, and on x86_64 21 x 2.7 KB in the AVX2 build and 21 x 9.8 KB in the
// build for every CPU (its fused multiply-adds worked out inline), of 334 KB;
// in exchange the frame loop keeps no line address in its registers. Offsets other than the
// layout's (which only a host's own stores could make) take a run through 22 pointers instead.
//
// Included by arena_process.cpp alone: the names keep its internal linkage.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "arena_tables.h"
#include "block.h"
#include "fx_instance.h"
#include "isa.h"

SPINDRIFT_ISA_BEGIN

namespace {

constexpr int32_t kSampleBytes = 4;

// The region, from its slots. They are integer slots that only the module's
// own routines store, between blocks (no glide moves them), as are the line
// offsets: both are read once, at the block's start.
struct Region {
    uintptr_t base;
    uintptr_t end;
    int32_t size;
};

Region read_region(const FxParamBlock* params) {
    return {reinterpret_cast<uintptr_t>(load_pointer(params, param::arenaBase)),
            reinterpret_cast<uintptr_t>(load_pointer(params, param::arenaEnd)),
            params->slot[param::arenaSize].i};
}

// The lines' sample offsets.
struct BlockOffsets {
    int32_t read[arena::read::kCount];
    int32_t write[arena::write::kCount];
};

BlockOffsets read_offsets(const FxSlot* p) {
    BlockOffsets o;
    for (int k = 0; k < arena::read::kCount; ++k) o.read[k] = p[param::arenaReadAdr + k].i;
    for (int k = 0; k < arena::write::kCount; ++k) o.write[k] = p[param::arenaWriteAdr + k].i;
    return o;
}

// A sample offset from a frame address, pulled back once by the region's size
// when at or beyond its end.
uintptr_t line_address(const Region& r, uintptr_t frame, int32_t offset) {
    uintptr_t address =
        frame + static_cast<uintptr_t>(static_cast<intptr_t>(offset) * kSampleBytes);
    if (address >= r.end) address -= static_cast<uintptr_t>(r.size);
    return address;
}

// Every line's address in the first frame of a run.
struct LinePointers {
    const float* read[arena::read::kCount];
    float* write[arena::write::kCount];
};

// The lines' addresses and the run's length: the frames before the position
// or any pulled-back address would wrap. Inside the run each address moves
// down one sample per frame, exactly where the pull-back would place it frame
// by frame.
struct LineRun {
    LinePointers line;
    int frames;
};

// Limits a run to the frames before a pulled-back address passes below the
// region's start (an address that was not pulled back never needs it later).
void limit_to_wrap(const Region& r, uintptr_t frame, int32_t offset, uintptr_t address,
                   uintptr_t& frames) {
    const uintptr_t unpulled =
        frame + static_cast<uintptr_t>(static_cast<intptr_t>(offset) * kSampleBytes);
    if (address == unpulled) return;
    const uintptr_t n = (address - r.base) / kSampleBytes + 1;
    if (n < frames) frames = n;
}

LineRun place_lines(const Region& r, const BlockOffsets& offsets, int32_t pos, int framesLeft) {
    const uintptr_t frame = r.base + static_cast<uintptr_t>(static_cast<intptr_t>(pos));
    LineRun run;
    // The position wraps after the frame at 0.
    uintptr_t frames = static_cast<uintptr_t>(framesLeft);
    if (pos / kSampleBytes + 1 < framesLeft)
        frames = pos < 0 ? 1 : static_cast<uintptr_t>(pos / kSampleBytes + 1);
    for (int k = 0; k < arena::read::kCount; ++k) {
        const uintptr_t address = line_address(r, frame, offsets.read[k]);
        limit_to_wrap(r, frame, offsets.read[k], address, frames);
        run.line.read[k] = reinterpret_cast<const float*>(address);
    }
    for (int k = 0; k < arena::write::kCount; ++k) {
        const uintptr_t address = line_address(r, frame, offsets.write[k]);
        limit_to_wrap(r, frame, offsets.write[k], address, frames);
        run.line.write[k] = reinterpret_cast<float*>(address);
    }
    run.frames = static_cast<int>(frames);
    return run;
}

// Position after `frames` frames, wrapping below 0 to the region's last sample.
int32_t advance_position(const Region& r, int32_t pos, int frames) {
    int32_t next =
        static_cast<int32_t>(static_cast<uint32_t>(pos) - uint32_t(frames * kSampleBytes));
    if (next < 0) next = static_cast<int32_t>(static_cast<uint32_t>(next) + uint32_t(r.size));
    return next;
}

// The lines of a run at any offsets, through the run's pointers.
struct PointerLines {
    LinePointers line;
    intptr_t step = 0;

    const float& read(int k) const { return line.read[k][-step]; }
    float& write(int k) const { return line.write[k][-step]; }
    void next_frame() { ++step; }
    // On AArch64 gcc keeps the 22 pointers in registers that rampTick
    // clobbers, saving and reloading them around every call; taken as changed
    // by the call, each is read from the run where it is used instead. On
    // x86_64 gcc's own placement costs less.
    void after_call() {
#if defined(__aarch64__)
        asm volatile("" : "+m"(line));
#endif
    }
};

// The lines of a run at the layout's offsets, as constants from the frame
// address: no pointer per line. Within the run the lines at offsets from
// kWrapAt up are the pulled-back ones.
template <int32_t kWrapAt>
struct LayoutLines {
    uintptr_t frame;
    uintptr_t pulledBackFrame;  // frame - arenaSize

    float& at(int32_t offset) const {
        const uintptr_t from = offset >= kWrapAt ? pulledBackFrame : frame;
        return *reinterpret_cast<float*>(from + static_cast<uintptr_t>(offset * kSampleBytes));
    }
    const float& read(int k) const { return at(arena::kLayoutRead[k]); }
    float& write(int k) const { return at(arena::kLayoutWrite[k]); }
    void next_frame() {
        frame -= kSampleBytes;
        pulledBackFrame -= kSampleBytes;
    }
    void after_call() {}
};

// The layout's distinct offsets in ascending order.
struct DistinctOffsets {
    std::array<int32_t, arena::read::kCount + arena::write::kCount> offset{};
    int count = 0;
};

constexpr DistinctOffsets distinct_layout_offsets() {
    DistinctOffsets all;
    int n = 0;
    for (int32_t offset : arena::kLayoutRead) all.offset[n++] = offset;
    for (int32_t offset : arena::kLayoutWrite) all.offset[n++] = offset;
    std::sort(all.offset.begin(), all.offset.end());
    for (int k = 0; k < n; ++k)
        if (k == 0 || all.offset[k] != all.offset[k - 1]) all.offset[all.count++] = all.offset[k];
    return all;
}
constexpr DistinctOffsets kDistinct = distinct_layout_offsets();

// The offsets from which a run's lines may be pulled back: each distinct
// offset, then one beyond them all (no line pulled back).
constexpr std::array<int32_t, kDistinct.count + 1> kWrapPoints = [] {
    std::array<int32_t, kDistinct.count + 1> points{};
    for (int k = 0; k < kDistinct.count; ++k) points[k] = kDistinct.offset[k];
    points[kDistinct.count] = INT32_MAX;
    return points;
}();
static_assert(kWrapPoints.size() == 21, "the copies of the frame loop the header counts");

// A run at the layout's offsets, from the frame address of its first frame;
// one instance per wrap point. frames(lines, first, count) runs `count`
// frames from frame `first` through `lines` and returns the frame after them.
template <class Frames>
using LayoutRun = int (*)(const Frames&, const Region&, uintptr_t frame, int first, int count);

template <class Frames, int32_t kWrapAt>
int layout_run(const Frames& frames, const Region& r, uintptr_t frame, int first, int count) {
    const LayoutLines<kWrapAt> lines{frame, frame - static_cast<uintptr_t>(r.size)};
    return frames(lines, first, count);
}

template <class Frames, size_t... k>
constexpr std::array<LayoutRun<Frames>, sizeof...(k)> layout_runs(std::index_sequence<k...>) {
    return {&layout_run<Frames, kWrapPoints[k]>...};
}
template <class Frames>
constexpr std::array<LayoutRun<Frames>, kWrapPoints.size()> kLayoutRuns =
    layout_runs<Frames>(std::make_index_sequence<kWrapPoints.size()>());

// Whether the block's lines lie at the layout's offsets in a consistent
// region with a valid position, where layout runs address them.
bool at_layout(const FxSlot* p, const Region& r, int32_t pos) {
    if (r.end != r.base + static_cast<uintptr_t>(r.size)) return false;
    if (pos < 0 || pos >= r.size || pos % kSampleBytes != 0) return false;
    for (int k = 0; k < arena::read::kCount; ++k)
        if (p[param::arenaReadAdr + k].i != arena::kLayoutRead[k]) return false;
    for (int k = 0; k < arena::write::kCount; ++k)
        if (p[param::arenaWriteAdr + k].i != arena::kLayoutWrite[k]) return false;
    return true;
}

// One run of the block at the layout's offsets, from frame i on; returns the
// frame after it. The lines from offset (size - pos) / 4 up are pulled back,
// and the run ends where the position wraps or the lowest pulled-back line
// passes below the region's start.
template <class Frames>
int layout_frames(const Region& r, int32_t& pos, int i, const Frames& frames) {
    const int32_t framesToWrap = pos / kSampleBytes + 1;
    const int32_t firstPulledBack = (r.size - pos) / kSampleBytes;
    int point = 0;
    while (kWrapPoints[point] < firstPulledBack) ++point;
    int32_t count = kBlockFrames - i;
    if (framesToWrap < count) count = framesToWrap;
    if (kWrapPoints[point] != INT32_MAX) {
        const int32_t toStart = framesToWrap + kWrapPoints[point] - r.size / kSampleBytes;
        if (toStart < count) count = toStart;
    }
    const int next =
        kLayoutRuns<Frames>[point](frames, r, r.base + static_cast<uintptr_t>(pos), i, count);
    pos = advance_position(r, pos, count);
    return next;
}

// The block's 64 frames, run after run, from the position pos, which moves
// on with them.
template <class Frames>
void run_block(const FxSlot* p, const Region& r, int32_t& pos, const Frames& frames) {
    int i = 0;
    if (at_layout(p, r, pos)) {
        while (i < kBlockFrames) i = layout_frames(r, pos, i, frames);
    } else {
        const BlockOffsets offsets = read_offsets(p);
        while (i < kBlockFrames) {
            const LineRun run = place_lines(r, offsets, pos, kBlockFrames - i);
            i = frames(PointerLines{run.line}, i, run.frames);
            pos = advance_position(r, pos, run.frames);
        }
    }
}

}  // namespace

SPINDRIFT_ISA_END
