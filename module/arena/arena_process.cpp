// The Arena's block routine (Fx_SUB_Arena): the frame's signal path. Where
// its lines lie in the delay memory, run by run, is line_addressing.h's job.
//
// Per frame: mono input -> high-pass -> tone -> pre-delay -> diffusion 1 ->
// diffusion 2 -> four combs with a low-pass in each loop; left and right taps
// out of the combs, plus the early pre-delay output -> shelf -> output mix.
#include <cstdint>

#include "arena_tables.h"
#include "biquad.h"
#include "biquad_lanes.h"
#include "block.h"
#include "fma.h"
#include "isa.h"
#include "lanes.h"
#include "line_addressing.h"
#include "slot_access.h"

SPINDRIFT_ISA_BEGIN

namespace {

// The filter stages' slots, each section's coefficients and history in a
// run of slots. The slot map keeps the names of the module's published
// layout, in which "tone 1" is the tone filter and "tone 2" the shelf.
constexpr int kHighPass = param::arenaHpfB0;
constexpr int kHighPassHistory = state::arenaHpfX1;
constexpr int kTone = param::arenaTone1B0;
constexpr int kToneHistory = state::arenaTone1X1;
constexpr int kShelf = param::arenaTone2B0;
constexpr int kShelfHistoryL = state::arenaTone2LX1;
constexpr int kShelfHistoryR = state::arenaTone2RX1;

static_assert(kHighPass + eq1::b1 == param::arenaHpfB1 && kHighPass + eq1::a1 == param::arenaHpfA1);
static_assert(kHighPassHistory + hist1::y1 == state::arenaHpfY1);
static_assert(kTone + eq::b1 == param::arenaTone1B1 && kTone + eq::b2 == param::arenaTone1B2 &&
              kTone + eq::a1 == param::arenaTone1A1 && kTone + eq::a2 == param::arenaTone1A2);
static_assert(kToneHistory + hist::x2 == state::arenaTone1X2 &&
              kToneHistory + hist::y1 == state::arenaTone1Y1 &&
              kToneHistory + hist::y2 == state::arenaTone1Y2);
static_assert(kShelf + eq1::b1 == param::arenaTone2B1 && kShelf + eq1::a1 == param::arenaTone2A1);
static_assert(kShelfHistoryL + hist1::y1 == state::arenaTone2LY1 &&
              kShelfHistoryR + hist1::y1 == state::arenaTone2RY1);

// What holds for the whole block: the region, and the two damping
// coefficients, read once by design.
struct BlockValues {
    Region region;
    float dampIn;
    float dampFb;
};

BlockValues read_block_values(const FxParamBlock* params) {
    const FxSlot* p = params->slot;
    return {read_region(params), p[param::arenaDampIn].f, p[param::arenaDampFb].f};
}

// The filters' and combs' histories, in locals for the block.
struct ArenaState {
    int32_t pos;
    FirstOrderHistory highPass;
    BiquadHistory tone;
    Float4 dampZ;             // comb k's low-pass history in lane k
    Float4 shelfX1, shelfY1;  // the shelf's histories, left in lane 0 and right in lane 1
};

ArenaState load_state(const FxSlot* s) {
    ArenaState st{};
    st.pos = s[state::arenaPos].i;
    st.highPass = load_first_order_history(s, kHighPassHistory);
    st.tone = load_history(s, kToneHistory);
    st.dampZ = load_lanes(&s[state::arenaDampZ].f);
    st.shelfX1 = load_two(&s[kShelfHistoryL + hist1::x1].f, &s[kShelfHistoryR + hist1::x1].f);
    st.shelfY1 = load_two(&s[kShelfHistoryL + hist1::y1].f, &s[kShelfHistoryR + hist1::y1].f);
    return st;
}

void store_state(FxSlot* s, const ArenaState& st) {
    s[state::arenaPos].i = st.pos;
    store_first_order_history(s, kHighPassHistory, st.highPass);
    store_history(s, kToneHistory, st.tone);
    store_lanes(&s[state::arenaDampZ].f, st.dampZ);
    store_first_order_history(s, kShelfHistoryL, {st.shelfX1[0], st.shelfY1[0]});
    store_first_order_history(s, kShelfHistoryR, {st.shelfX1[1], st.shelfY1[1]});
}

// What one frame reads from its lines and writes into them.
struct FrameLines {
    float tap[arena::read::kCount];
    float write[arena::write::kCount];
};

// One diffusion section: writes its line from `in` and the line's output,
// returns what goes on to the next stage. Its two sums side by side, the
// line's in lane 0.
float diffusion(const FxSlot* p, float in, float lineOut, float& lineIn) {
    static_assert(param::arenaDiffFb == param::arenaDiffIn + 1 &&
                  param::arenaDiffFf == param::arenaDiffIn + 2 &&
                  param::arenaDiffOut == param::arenaDiffIn + 3);
    const Float4 slots = load_lanes(&p[param::arenaDiffIn].f);
    const Float4 gains = __builtin_shufflevector(slots, slots, 0, 2, 0, 2);      // in, ff
    const Float4 lineGains = __builtin_shufflevector(slots, slots, 1, 3, 1, 3);  // fb, out
    const Float4 sums = fmadd_repeated_pair(splat(in), gains, splat(lineOut) * lineGains);
    lineIn = sums[0];
    return sums[1];
}

// Both channels' taps, summed comb by comb, plus the early pre-delay output:
// the left channel's in lane 0, the right's in lane 1.
Float4 tap_sums(const FxSlot* p, const FrameLines& lines) {
    using arena::read::tapL, arena::read::tapR;
    const auto taps = [&](int k) {
        const float left = lines.tap[tapL(k)], right = lines.tap[tapR(k)];
        return Float4{left, right, left, right};
    };
    Float4 sum = taps(0);
#pragma GCC unroll arena::kTapsPerChannel
    for (int k = 1; k < arena::kTapsPerChannel; ++k) sum = sum + taps(k);
    const Float4 gains = load_pair(&p[param::arenaTapGainL].f);
    return fmadd_repeated_pair(splat(p[param::arenaEarly].f),
                               splat(lines.tap[arena::read::preDelay]), sum * gains);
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

// Both channels, in lanes 0 and 1.
Float4 output(const OutputGains& g, Float4 shelved, Float4 input) {
    const Float4 inputPart = input * splat(g.input);
    const Float4 passed = splat(g.dry) * input;
    const Float4 mixed = fused_run([&](auto& fma) __attribute__((always_inline)) {
        const auto processed = fma.first_pair(shelved, splat(g.reverb), inputPart);
        return Float4(fma.first_pair(splat(g.wet), processed, passed));
    });
    return splat(g.out) * mixed;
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

    const Float4 input = load_two(&buffer[i], &buffer[kBlockFrames + i]);
    const float mono = (input[0] + input[1]) * (p[param::arenaInGain].f * 0.5f);

    const float highPassed = first_order_y1_x1_x(load_first_order(p, kHighPass), st.highPass, mono);
    st.highPass.push(mono, highPassed);
    const float toned = biquad_x2_x1_y1_y2_x(load_biquad(p, kTone), st.tone, highPassed);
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
    const Float4 dampedZ = splat(v.dampFb) * st.dampZ;
    const Float4 combIn = splat(p[param::arenaCombIn].f);
    struct Combs {
        Float4 z, out;
    };
    const Combs combs = fused_run([&](auto& fma) __attribute__((always_inline)) {
        const auto z = fma(loopGain, combTaps, dampedZ);
        return Combs{Float4(z), Float4(fma(combIn, splat(diffused), z))};
    });
    st.dampZ = combs.z;
    const Float4 combOut = combs.out;
#pragma GCC unroll arena::kCombs
    for (int k = 0; k < arena::kCombs; ++k) lines.write[arena::write::comb(k)] = combOut[k];

    const Float4 taps = tap_sums(p, lines);
    const FirstOrder shelf = load_first_order(p, kShelf);
    const FirstOrderLanes shelfLanes = {splat(shelf.b0), splat(shelf.b1), splat(shelf.a1)};
    const Float4 shelved =
        first_order_y1_x1_x<SectionLanes::kLowPair>(shelfLanes, st.shelfX1, st.shelfY1, taps);
    st.shelfX1 = taps;
    st.shelfY1 = shelved;

    const Float4 out = output(output_gains(p), shelved, input);
    buffer[i] = out[0];
    buffer[kBlockFrames + i] = out[1];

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
[[gnu::flatten]] int run_frames(const FxSlot* params, FxSlot* s, const BlockValues& v,
                                ArenaState& st, FxHost* host, Lines region, int first, int frames) {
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

}  // namespace

void arena_block(FxInstance* instance, FxHost* host) {
    const FxSlot* p = instance->paramBlock->slot;
    FxSlot* s = state_of(instance);
    const BlockValues v = read_block_values(instance->paramBlock);
    // A region too small for the largest offset would be written outside.
    if (v.region.size < kArenaMinBytes || v.region.size % kSampleBytes != 0) return;

    ArenaState st = load_state(s);
    const auto frames = [&](auto lines, int first, int count) {
        return run_frames(p, s, v, st, host, lines, first, count);
    };
    run_block(p, v.region, st.pos, frames);
    store_state(s, st);
}

SPINDRIFT_ISA_END
