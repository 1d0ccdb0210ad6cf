// Fx_SUB_Arena: the Arena's block routine. All seven lines share one circular
// region, addressed from one running position that moves down a sample per
// frame; each line is a fixed pair of offsets from it (arena_tables.h).
#include <cstdint>

#include "arena_tables.h"
#include "biquad.h"
#include "exports.h"
#include "block.h"
#include "slot_access.h"

namespace {

constexpr int32_t kSampleBytes = 4;

// The region's end and size, read once per block.
struct Region {
    uintptr_t end;
    int32_t size;
};

// Position: returns this frame's address and moves the position down one
// sample, wrapping below 0 to the region's last sample.
uintptr_t advance_position(const FxParamBlock* params, FxSlot* s, const Region& region) {
    const int32_t pos = s[state::arenaPos].i;
    const uintptr_t frame = reinterpret_cast<uintptr_t>(load_pointer(params, param::arenaBase)) +
                            static_cast<uintptr_t>(static_cast<intptr_t>(pos));
    int32_t next = static_cast<int32_t>(static_cast<uint32_t>(pos) - kSampleBytes);
    if (next < 0) next = static_cast<int32_t>(static_cast<uint32_t>(next) + region.size);
    s[state::arenaPos].i = next;
    return frame;
}

// The float at a sample offset from the frame address, pulled back once by
// the region's size when at or beyond its end.
float* line_at(uintptr_t frame, int32_t offset, const Region& region) {
    uintptr_t address = frame + static_cast<uintptr_t>(static_cast<intptr_t>(offset) * kSampleBytes);
    if (address >= region.end) address -= static_cast<uintptr_t>(region.size);
    return reinterpret_cast<float*>(address);
}

// The frame's code is straight-line: its loops over lines are unrolled.
void read_lines(const FxSlot* p, FxSlot* s, uintptr_t frame, const Region& region) {
#pragma GCC unroll arena::read::kCount
    for (int k = 0; k < arena::read::kCount; ++k)
        s[state::arenaTap + k].f = *line_at(frame, p[param::arenaReadAdr + k].i, region);
}

void write_lines(const FxSlot* p, const FxSlot* s, uintptr_t frame, const Region& region) {
#pragma GCC unroll arena::write::kCount
    for (int k = 0; k < arena::write::kCount; ++k)
        *line_at(frame, p[param::arenaWriteAdr + k].i, region) = s[state::arenaWrite + k].f;
}

float mono_input(const FxSlot* p, float left, float right) {
    const float sum = left + right;
    const float gain = p[param::arenaInGain].f * 0.5f;
    return sum * gain;
}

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

float high_pass(const FxSlot* p, FxSlot* s, float x) {
    FirstOrderHistory hist = load_first_order_history(s, state::arenaHpfX1);
    const float h = first_order_y1_x1_x(load_first_order(p, param::arenaHpfB0), hist, x);
    hist.push(x, h);
    store_first_order_history(s, state::arenaHpfX1, hist);
    return h;
}

float tone(const FxSlot* p, FxSlot* s, float h) {
    BiquadHistory hist = load_history(s, state::arenaTone1X1);
    const float y = biquad_x2_x1_y1_y2_x(load_biquad(p, param::arenaTone1B0), hist, h);
    hist.push(h, y);
    store_history(s, state::arenaTone1X1, hist);
    return y;
}

// One diffusion section: writes its line from `in` and the line's output,
// returns what goes on to the next stage.
float diffusion(const FxSlot* p, FxSlot* s, float in, int readIndex, int writeIndex) {
    const float t = s[state::arenaTap + readIndex].f;
    const float fb = t * p[param::arenaDiffFb].f;
    s[state::arenaWrite + writeIndex].f = __builtin_fmaf(in, p[param::arenaDiffIn].f, fb);
    const float out = t * p[param::arenaDiffOut].f;
    return __builtin_fmaf(in, p[param::arenaDiffFf].f, out);
}

// The four combs, each with a one-pole low-pass in its loop; all take `in`.
void combs(const FxSlot* p, FxSlot* s, float in, float dampIn, float dampFb) {
#pragma GCC unroll arena::kCombs
    for (int k = 0; k < arena::kCombs; ++k) {
        const float loopGain = dampIn * p[param::arenaDecay + k].f;
        const float keep = dampFb * s[state::arenaDampZ + k].f;
        const float z = __builtin_fmaf(loopGain, s[state::arenaTap + arena::read::comb(k)].f, keep);
        s[state::arenaDampZ + k].f = z;
        s[state::arenaWrite + arena::write::comb(k)].f = __builtin_fmaf(p[param::arenaCombIn].f, in, z);
    }
}

// One channel's taps, summed comb by comb, plus the early pre-delay output.
float taps(const FxSlot* p, const FxSlot* s, int (*tap)(int), int gainSlot) {
    float sum = s[state::arenaTap + tap(0)].f;
#pragma GCC unroll arena::kTapsPerChannel
    for (int k = 1; k < arena::kTapsPerChannel; ++k) sum = sum + s[state::arenaTap + tap(k)].f;
    const float scaled = sum * p[gainSlot].f;
    return __builtin_fmaf(p[param::arenaEarly].f, s[state::arenaTap + arena::read::preDelay].f,
                          scaled);
}

// One channel's first-order shelf; histSlot holds its history.
float shelf(const FxSlot* p, FxSlot* s, float u, int histSlot) {
    FirstOrderHistory hist = load_first_order_history(s, histSlot);
    const float v = first_order_y1_x1_x(load_first_order(p, param::arenaTone2B0), hist, u);
    hist.push(u, v);
    store_first_order_history(s, histSlot, hist);
    return v;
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

float output(const OutputGains& g, float reverb, float input) {
    const float processed = __builtin_fmaf(reverb, g.reverb, input * g.input);
    const float passed = g.dry * input;
    return g.out * __builtin_fmaf(g.wet, processed, passed);
}

}  // namespace

FX_EXPORT void Fx_SUB_Arena(FxInstance* instance, FxHost* host) {
    const FxParamBlock* params = instance->paramBlock;
    const FxSlot* p = params->slot;
    FxSlot* s = state_of(instance);

    const float dampIn = p[param::arenaDampIn].f;
    const float dampFb = p[param::arenaDampFb].f;
    const Region region{reinterpret_cast<uintptr_t>(load_pointer(params, param::arenaEnd)),
                        p[param::arenaSize].i};
    // A region too small for the largest offset would be written outside.
    if (region.size < kArenaMinBytes || region.size % kSampleBytes != 0) return;

    for (int i = 0; i < kBlockFrames; ++i) {
        host->rampTick(i);
        const uintptr_t frame = advance_position(params, s, region);
        read_lines(p, s, frame, region);

        float* buffer = host->audioBuffer;
        const float left = buffer[i];
        const float right = buffer[kBlockFrames + i];
        const float x = mono_input(p, left, right);
        const float h = high_pass(p, s, x);
        const float y = tone(p, s, h);
        s[state::arenaWrite + arena::write::preDelay].f = p[param::arenaPredlySend].f * y;

        const float a = s[state::arenaTap + arena::read::preDelay].f * p[param::arenaTankIn].f;
        const float b = diffusion(p, s, a, arena::read::diffusion1, arena::write::diffusion1);
        const float c = diffusion(p, s, b, arena::read::diffusion2, arena::write::diffusion2);
        combs(p, s, c, dampIn, dampFb);

        const float uL = taps(p, s, arena::read::tapL, param::arenaTapGainL);
        const float uR = taps(p, s, arena::read::tapR, param::arenaTapGainR);
        const float vL = shelf(p, s, uL, state::arenaTone2LX1);
        const float vR = shelf(p, s, uR, state::arenaTone2RX1);

        const OutputGains g = output_gains(p);
        buffer[i] = output(g, vL, left);
        buffer[kBlockFrames + i] = output(g, vR, right);

        write_lines(p, s, frame, region);
    }
}
