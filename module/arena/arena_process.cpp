// The Arena's block routine (Fx_SUB_Arena). All seven lines share one circular
// region, addressed from one running position that moves down a sample per
// frame; each line is a fixed pair of offsets from it (arena_tables.h).
//
// Per frame: mono input -> high-pass -> tone -> pre-delay -> diffusion 1 ->
// diffusion 2 -> four combs with a low-pass in each loop; left and right taps
// out of the combs, plus the early pre-delay output -> shelf -> output mix.
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "arena_tables.h"
#include "biquad.h"
#include "block.h"
#include "fma.h"
#include "isa.h"
#include "lanes.h"
#include "slot_access.h"

SPINDRIFT_ISA_BEGIN

namespace {

constexpr int32_t kSampleBytes = 4;

// The slots the sections load as blocks of coefficients and histories.
static_assert(param::arenaHpfB0 + eq1::b1 == param::arenaHpfB1 &&
              param::arenaHpfB0 + eq1::a1 == param::arenaHpfA1);
static_assert(state::arenaHpfX1 + hist1::y1 == state::arenaHpfY1);
static_assert(param::arenaTone1B0 + eq::b1 == param::arenaTone1B1 &&
              param::arenaTone1B0 + eq::b2 == param::arenaTone1B2 &&
              param::arenaTone1B0 + eq::a1 == param::arenaTone1A1 &&
              param::arenaTone1B0 + eq::a2 == param::arenaTone1A2);
static_assert(state::arenaTone1X1 + hist::x2 == state::arenaTone1X2 &&
              state::arenaTone1X1 + hist::y1 == state::arenaTone1Y1 &&
              state::arenaTone1X1 + hist::y2 == state::arenaTone1Y2);
static_assert(param::arenaTone2B0 + eq1::b1 == param::arenaTone2B1 &&
              param::arenaTone2B0 + eq1::a1 == param::arenaTone2A1);
static_assert(state::arenaTone2LX1 + hist1::y1 == state::arenaTone2LY1 &&
              state::arenaTone2RX1 + hist1::y1 == state::arenaTone2RY1);

// What holds for the whole block. The region (and the line offsets below) are
// integer slots that only the module's own routines store, between blocks (no
// glide moves them); the two damping coefficients are read once by design.
struct BlockValues {
    uintptr_t base;
    uintptr_t end;
    int32_t size;
    float dampIn;
    float dampFb;
};

BlockValues read_block_values(const FxParamBlock* params) {
    const FxSlot* p = params->slot;
    BlockValues v{};
    v.base = reinterpret_cast<uintptr_t>(load_pointer(params, param::arenaBase));
    v.end = reinterpret_cast<uintptr_t>(load_pointer(params, param::arenaEnd));
    v.size = p[param::arenaSize].i;
    v.dampIn = p[param::arenaDampIn].f;
    v.dampFb = p[param::arenaDampFb].f;
    return v;
}

// The lines' sample offsets, read at the block's start like the region.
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

// The filters' and combs' histories, in locals for the block.
struct ArenaState {
    int32_t pos;
    FirstOrderHistory highPass;
    BiquadHistory tone;
    Float4 dampZ;  // comb k's low-pass history in lane k
    FirstOrderHistory shelfL, shelfR;
};

ArenaState load_state(const FxSlot* s) {
    ArenaState st{};
    st.pos = s[state::arenaPos].i;
    st.highPass = load_first_order_history(s, state::arenaHpfX1);
    st.tone = load_history(s, state::arenaTone1X1);
    st.dampZ = load_lanes(&s[state::arenaDampZ].f);
    st.shelfL = load_first_order_history(s, state::arenaTone2LX1);
    st.shelfR = load_first_order_history(s, state::arenaTone2RX1);
    return st;
}

void store_state(FxSlot* s, const ArenaState& st) {
    s[state::arenaPos].i = st.pos;
    store_first_order_history(s, state::arenaHpfX1, st.highPass);
    store_history(s, state::arenaTone1X1, st.tone);
    store_lanes(&s[state::arenaDampZ].f, st.dampZ);
    store_first_order_history(s, state::arenaTone2LX1, st.shelfL);
    store_first_order_history(s, state::arenaTone2RX1, st.shelfR);
}

// A sample offset from a frame address, pulled back once by the region's size
// when at or beyond its end.
uintptr_t line_address(const BlockValues& v, uintptr_t frame, int32_t offset) {
    uintptr_t address = frame + static_cast<uintptr_t>(static_cast<intptr_t>(offset) * kSampleBytes);
    if (address >= v.end) address -= static_cast<uintptr_t>(v.size);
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
void limit_to_wrap(const BlockValues& v, uintptr_t frame, int32_t offset, uintptr_t address,
                   uintptr_t& frames) {
    const uintptr_t unpulled = frame + static_cast<uintptr_t>(static_cast<intptr_t>(offset) * kSampleBytes);
    if (address == unpulled) return;
    const uintptr_t n = (address - v.base) / kSampleBytes + 1;
    if (n < frames) frames = n;
}

LineRun place_lines(const BlockValues& v, const BlockOffsets& offsets, int32_t pos, int framesLeft) {
    const uintptr_t frame = v.base + static_cast<uintptr_t>(static_cast<intptr_t>(pos));
    LineRun run;
    // The position wraps after the frame at 0.
    uintptr_t frames = static_cast<uintptr_t>(framesLeft);
    if (pos / kSampleBytes + 1 < framesLeft) frames = pos < 0 ? 1 : static_cast<uintptr_t>(pos / kSampleBytes + 1);
    for (int k = 0; k < arena::read::kCount; ++k) {
        const uintptr_t address = line_address(v, frame, offsets.read[k]);
        limit_to_wrap(v, frame, offsets.read[k], address, frames);
        run.line.read[k] = reinterpret_cast<const float*>(address);
    }
    for (int k = 0; k < arena::write::kCount; ++k) {
        const uintptr_t address = line_address(v, frame, offsets.write[k]);
        limit_to_wrap(v, frame, offsets.write[k], address, frames);
        run.line.write[k] = reinterpret_cast<float*>(address);
    }
    run.frames = static_cast<int>(frames);
    return run;
}

// Position after `frames` frames, wrapping below 0 to the region's last sample.
int32_t advance_position(const BlockValues& v, int32_t pos, int frames) {
    int32_t next = static_cast<int32_t>(static_cast<uint32_t>(pos) - uint32_t(frames * kSampleBytes));
    if (next < 0) next = static_cast<int32_t>(static_cast<uint32_t>(next) + uint32_t(v.size));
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

// What one frame reads from its lines and writes into them.
struct FrameLines {
    float tap[arena::read::kCount];
    float write[arena::write::kCount];
};

// One diffusion section: writes its line from `in` and the line's output,
// returns what goes on to the next stage.
float diffusion(const FxSlot* p, float in, float lineOut, float& lineIn) {
    lineIn = fmadd(in, p[param::arenaDiffIn].f, lineOut * p[param::arenaDiffFb].f);
    return fmadd(in, p[param::arenaDiffFf].f, lineOut * p[param::arenaDiffOut].f);
}

// One channel's taps, summed comb by comb, plus the early pre-delay output.
float tap_sum(const FxSlot* p, const FrameLines& lines, int (*tap)(int), int gainSlot) {
    float sum = lines.tap[tap(0)];
#pragma GCC unroll arena::kTapsPerChannel
    for (int k = 1; k < arena::kTapsPerChannel; ++k) sum = sum + lines.tap[tap(k)];
    return fmadd(p[param::arenaEarly].f, lines.tap[arena::read::preDelay],
                          sum * p[gainSlot].f);
}

// Output gains of a frame, shared by both channels.
struct OutputGains {
    float reverb;  // arenaOpen · arenaMix
    float wet;     // arenaXfade · arenaOutLv
    float dry;     // 1 - arenaXfade
    float input;   // arenaDry
    float out;     // arenaOutGain
};

OutputGains output_gains(const FxSlot* p) {
    const float xfade = p[param::arenaXfade].f;
    return {p[param::arenaOpen].f * p[param::arenaMix].f, xfade * p[param::arenaOutLv].f,
            1.0f - xfade, p[param::arenaDry].f, p[param::arenaOutGain].f};
}

float output(const OutputGains& g, float shelved, float input) {
    const float processed = fmadd(shelved, g.reverb, input * g.input);
    const float passed = g.dry * input;
    return g.out * fmadd(g.wet, processed, passed);
}

// The frame's line values, kept in the state block for the block's last frame.
void store_lines(FxSlot* s, const FrameLines& lines) {
    for (int k = 0; k < arena::read::kCount; ++k) s[state::arenaTap + k].f = lines.tap[k];
    for (int k = 0; k < arena::write::kCount; ++k) s[state::arenaWrite + k].f = lines.write[k];
}

// One frame of a run. Every coefficient slot but the two damping ones is read
// here, after the frame's rampTick, so that a glide on any of them takes
// effect frame by frame.
template <bool kLastFrame, class Lines>
void arena_frame(const FxSlot* p, FxSlot* s, const BlockValues& v, ArenaState& st,
                 const Lines& region, float* buffer, int i) {
    FrameLines lines;
#pragma GCC unroll arena::read::kCount
    for (int k = 0; k < arena::read::kCount; ++k) lines.tap[k] = region.read(k);

    const float left = buffer[i];
    const float right = buffer[kBlockFrames + i];
    const float mono = (left + right) * (p[param::arenaInGain].f * 0.5f);

    const float highPassed = first_order_y1_x1_x(load_first_order(p, param::arenaHpfB0), st.highPass, mono);
    st.highPass.push(mono, highPassed);
    const float toned = biquad_x2_x1_y1_y2_x(load_biquad(p, param::arenaTone1B0), st.tone, highPassed);
    st.tone.push(highPassed, toned);
    lines.write[arena::write::preDelay] = p[param::arenaPredlySend].f * toned;

    const float preDelayed = lines.tap[arena::read::preDelay] * p[param::arenaTankIn].f;
    const float diffused1 = diffusion(p, preDelayed, lines.tap[arena::read::diffusion1],
                                      lines.write[arena::write::diffusion1]);
    const float diffused = diffusion(p, diffused1, lines.tap[arena::read::diffusion2],
                                     lines.write[arena::write::diffusion2]);

    // The combs as four lanes: a low-pass in each loop (its input coefficient
    // times the comb's loop gain first), all four fed the same diffused signal.
    static_assert(arena::kCombs == 4);
    const Float4 loopGain = splat(v.dampIn) * load_lanes(&p[param::arenaDecay].f);
    const Float4 combTaps = {lines.tap[arena::read::comb(0)], lines.tap[arena::read::comb(1)],
                             lines.tap[arena::read::comb(2)], lines.tap[arena::read::comb(3)]};
    const Float4 z = fmadd(loopGain, combTaps, splat(v.dampFb) * st.dampZ);
    st.dampZ = z;
    const Float4 combOut = fmadd(splat(p[param::arenaCombIn].f), splat(diffused), z);
#pragma GCC unroll arena::kCombs
    for (int k = 0; k < arena::kCombs; ++k) lines.write[arena::write::comb(k)] = combOut[k];

    const float tapsL = tap_sum(p, lines, arena::read::tapL, param::arenaTapGainL);
    const float tapsR = tap_sum(p, lines, arena::read::tapR, param::arenaTapGainR);
    const FirstOrder shelf = load_first_order(p, param::arenaTone2B0);
    const float shelvedL = first_order_y1_x1_x(shelf, st.shelfL, tapsL);
    st.shelfL.push(tapsL, shelvedL);
    const float shelvedR = first_order_y1_x1_x(shelf, st.shelfR, tapsR);
    st.shelfR.push(tapsR, shelvedR);

    const OutputGains g = output_gains(p);
    buffer[i] = output(g, shelvedL, left);
    buffer[kBlockFrames + i] = output(g, shelvedR, right);

#pragma GCC unroll arena::write::kCount
    for (int k = 0; k < arena::write::kCount; ++k) region.write(k) = lines.write[k];
    if constexpr (kLastFrame) store_lines(s, lines);
}

// The parameter block seen from the Arena's first slot, a base the compiler
// may not fold back into the block's start: the frame's slot offsets then fit
// AArch64's paired loads (ldp, two slots at a time).
const FxSlot* near_arena_slots(const FxSlot* p) {
    const FxSlot* arenaSlots = p + param::arenaXfade;
    asm("" : "+r"(arenaSlots));
    return arenaSlots - param::arenaXfade;
}

// The frames of one run, `frames` from frame `first` on; returns the frame
// after it. Everything the frames call but rampTick is inlined (with a copy
// per kind of run gcc's own limits would leave calls in the loop).
template <class Lines>
[[gnu::flatten]] int run_frames(const FxSlot* params, FxSlot* s, const BlockValues& v, ArenaState& st,
                                FxHost* host, Lines region, int first, int frames) {
    const FxSlot* p = near_arena_slots(params);
    // Held in registers through the run, not behind the references.
    const BlockValues block = v;
    ArenaState state = st;
    const int end = first + frames;
    const int last = end == kBlockFrames ? end - 1 : end;
    int i = first;
    for (; i < last; ++i) {
        host->rampTick(i);
        region.after_call();
        arena_frame<false>(p, s, block, state, region, host->audioBuffer, i);
        region.next_frame();
    }
    if (last < end) {
        host->rampTick(i);
        arena_frame<true>(p, s, block, state, region, host->audioBuffer, i);
    }
    st = state;
    return end;
}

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

// A run at the layout's offsets, from the frame address of its first frame;
// one instance per wrap point.
using LayoutRun = int (*)(const FxSlot*, FxSlot*, const BlockValues&, ArenaState&, FxHost*,
                          uintptr_t frame, int first, int frames);

template <int32_t kWrapAt>
int layout_run(const FxSlot* p, FxSlot* s, const BlockValues& v, ArenaState& st, FxHost* host,
               uintptr_t frame, int first, int frames) {
    const LayoutLines<kWrapAt> region{frame, frame - static_cast<uintptr_t>(v.size)};
    return run_frames(p, s, v, st, host, region, first, frames);
}

template <size_t... k>
constexpr std::array<LayoutRun, sizeof...(k)> layout_runs(std::index_sequence<k...>) {
    return {&layout_run<kWrapPoints[k]>...};
}
constexpr std::array<LayoutRun, kWrapPoints.size()> kLayoutRuns =
    layout_runs(std::make_index_sequence<kWrapPoints.size()>());

// Whether the block's lines lie at the layout's offsets in a consistent
// region with a valid position, where layout runs address them.
bool at_layout(const FxSlot* p, const BlockValues& v, int32_t pos) {
    if (v.end != v.base + static_cast<uintptr_t>(v.size)) return false;
    if (pos < 0 || pos >= v.size || pos % kSampleBytes != 0) return false;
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
int layout_frames(const FxSlot* p, FxSlot* s, const BlockValues& v, ArenaState& st, FxHost* host,
                  int i) {
    const int32_t framesToWrap = st.pos / kSampleBytes + 1;
    const int32_t firstPulledBack = (v.size - st.pos) / kSampleBytes;
    int point = 0;
    while (kWrapPoints[point] < firstPulledBack) ++point;
    int32_t frames = kBlockFrames - i;
    if (framesToWrap < frames) frames = framesToWrap;
    if (kWrapPoints[point] != INT32_MAX) {
        const int32_t toStart = framesToWrap + kWrapPoints[point] - v.size / kSampleBytes;
        if (toStart < frames) frames = toStart;
    }
    const int next = kLayoutRuns[point](p, s, v, st, host, v.base + static_cast<uintptr_t>(st.pos), i, frames);
    st.pos = advance_position(v, st.pos, frames);
    return next;
}

}  // namespace

void arena_block(FxInstance* instance, FxHost* host) {
    const FxSlot* p = instance->paramBlock->slot;
    FxSlot* s = state_of(instance);
    const BlockValues v = read_block_values(instance->paramBlock);
    // A region too small for the largest offset would be written outside.
    if (v.size < kArenaMinBytes || v.size % kSampleBytes != 0) return;

    ArenaState st = load_state(s);
    int i = 0;
    if (at_layout(p, v, st.pos)) {
        while (i < kBlockFrames) i = layout_frames(p, s, v, st, host, i);
    } else {
        const BlockOffsets offsets = read_offsets(p);
        while (i < kBlockFrames) {
            const LineRun run = place_lines(v, offsets, st.pos, kBlockFrames - i);
            i = run_frames(p, s, v, st, host, PointerLines{run.line}, i, run.frames);
            st.pos = advance_position(v, st.pos, run.frames);
        }
    }
    store_state(s, st);
}

SPINDRIFT_ISA_END
