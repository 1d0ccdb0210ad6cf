// The module's block routine (Fx_REV_PerticleR), the particle reverb and then
// the Arena. Stages 1 to 4 call no host service and allocate nothing; the
// per-call scratch is on the stack.
#include "block.h"
#include "isa.h"
#include "lanes.h"
#include "particle/comb_line_lanes.h"
#include "particle/comb_lines.h"
#include "particle/conditioning.h"
#include "particle/feedback_network.h"
#include "particle/output_stage.h"
#include "particle/voices.h"

SPINDRIFT_ISA_BEGIN

namespace {

Int8 load_write_offsets(const FxInstance* instance) {
    const FxSlot* state = instance->stateBlock->slot;
    int32_t offset[kCombCount];
    for (int k = 0; k < kCombCount; ++k) offset[k] = state[state::combWriteOffset + k].i;
    return load_lanes8(offset);
}

void store_write_offsets(FxInstance* instance, Int8 writeOffset) {
    FxSlot* state = instance->stateBlock->slot;
    int32_t offset[kCombCount];
    store_lanes8(offset, writeOffset);
    for (int k = 0; k < kCombCount; ++k) state[state::combWriteOffset + k].i = offset[k];
}

// Where the network's samples go: into the lines frame by frame, or, when
// no tap of the block reads a sample the block writes (taps_precede_block),
// kept and written after the loop.
enum class LineWrites { kEveryFrame, kAfterLoop };

// Only NEON pays for it: the x86_64 builds keep the network's lanes in memory
// anyway, and there the transposes and the sweep's reach cost more than the
// scalar writes they save.
#if defined(__aarch64__)
inline constexpr bool kLinesAfterLoop = true;
#else
inline constexpr bool kLinesAfterLoop = false;
#endif

// The main loop's schedule. Only the network's writes lead on to later
// frames' taps, so a frame's stereo sum runs a frame behind its taps and the
// equaliser two frames behind, off the path from a frame's taps to its
// writes: frames 0 and 1 are a prologue without the equaliser, frames 2 to 63
// the steady state, and an epilogue after frame 63 equalises the last two
// sums. The steps hold the block's locals by reference, as a lambda's
// captures would, and are all inlined, so that the locals stay in registers
// (copies of the gains in the struct cost gcc registers elsewhere).
struct MainLoopSteps {
    const CombLineLanes& lines;
    const VoiceSweep (&sweep)[kBlockFrames];
    const StereoPair (&dryBlock)[kBlockFrames];
    FxSlot* condInput;
    StereoPair (&eqOut)[kBlockFrames];
    FilterLanes& filters;
    VoiceBank& voices;
    FeedbackNetwork& network;
    // The loop calls no host service, so the gains keep their entry values.
    const Float4& tapGain;
    const float& inputGain;
    const Float4& coupling;
    TapLanes& previousTaps;  // frame j - 1's; frame 0 sums these zeros, unused
    Float4& pendingSum;      // frame j - 2's stereo sum, for the equaliser
    BlockLineValues& keptLines;  // LineWrites::kAfterLoop's

    // Frame j: the voices' taps, the conditioning of its input and the
    // network's writes, and frame j - 1's stereo sum; where kAdvance moves the
    // equaliser, frame j - 2's equalised sum into eqOut.
    template <LineWrites kWrites, FilterAdvance kAdvance>
    [[gnu::always_inline]] void frame(int j) {
        const TapLanes taps = voices_step(voices, lines, tapGain, sweep[j]);
        const float mono = mono_input(dryBlock[j].left, dryBlock[j].right);
        const FilteredFrame filtered = filter_frame<kAdvance>(filters, pendingSum, mono);
        if constexpr (kAdvance == FilterAdvance::kAll)
            store_pair(&eqOut[j - 2].left, filtered.equalised);
        pendingSum = stereo_sum(voices, previousTaps);
        float input = filtered.conditioned;
        const LineValues values = network_step(network, taps, input, inputGain, coupling);
        if constexpr (kWrites == LineWrites::kEveryFrame)
            write_lines(lines, sweep[j].writeOffset, values);
        else
            keptLines.keep(j, values);
        condInput[j].f = input;
        previousTaps = taps;
    }

    // Frames 0 and 1: no stereo sum two frames back yet, so the equaliser's
    // lanes stay as they are.
    template <LineWrites kWrites>
    [[gnu::always_inline]] void prologue() {
        frame<kWrites, FilterAdvance::kConditioning>(0);
        frame<kWrites, FilterAdvance::kConditioning>(1);
    }

    // Frames 2 to 63: every lane moves.
    template <LineWrites kWrites>
    [[gnu::always_inline]] void steady(int j) {
        frame<kWrites, FilterAdvance::kAll>(j);
    }

    // Frame 63's stereo sum, then frames 62 and 63 through the equaliser alone.
    [[gnu::always_inline]] void epilogue() {
        const Float4 lastSum = stereo_sum(voices, previousTaps);
        constexpr FilterAdvance kEqualiserOnly = FilterAdvance::kEqualiser;
        store_pair(&eqOut[kBlockFrames - 2].left,
                   filter_frame<kEqualiserOnly>(filters, pendingSum, 0.0f).equalised);
        store_pair(&eqOut[kBlockFrames - 1].left,
                   filter_frame<kEqualiserOnly>(filters, lastSum, 0.0f).equalised);
    }

    template <LineWrites kWrites>
    [[gnu::always_inline]] void run() {
        prologue<kWrites>();
        for (int j = 2; j < kBlockFrames; ++j) steady<kWrites>(j);
        epilogue();
    }
};

// The filters' and the network's lanes for the loop. On AArch64 a copy, which
// gcc keeps in its 32 vector registers through the loop (the structs the
// out-of-line loaders fill stay on the stack, read and written every frame),
// written back when it goes: about 800 fewer instructions per block. x86_64's 16
// registers cannot hold them, and there the copy would only cost.
template <class Lanes>
struct LoopLanes {
#if defined(__aarch64__)
    explicit LoopLanes(Lanes& home) : home(home), lanes(home) {}
    ~LoopLanes() { home = lanes; }
    LoopLanes(const LoopLanes&) = delete;
    LoopLanes& operator=(const LoopLanes&) = delete;

    Lanes& home;
    Lanes lanes;
#else
    explicit LoopLanes(Lanes& home) : lanes(home) {}

    Lanes& lanes;
#endif
};

// The 64 frames: the voices' sweep for the whole block, then frame by frame
// the voices reading the lines, the filter lanes (the output equaliser on
// the voices' sum, and beside it the input conditioning, whose output the
// network takes) and the network writing the lines.
void run_main_loop(FxInstance* instance, const CombLine (&combLines)[kCombCount],
                   const StereoPair (&dryBlock)[kBlockFrames], StereoPair (&eqOut)[kBlockFrames]) {
    const FxSlot* params = instance->paramBlock->slot;
    FxSlot* condInput = &instance->stateBlock->slot[state::condInput];
    const Float4 tapGain = splat(params[param::tapGain].f);
    const float inputGain = params[param::inputGain].f;
    const Float4 coupling = splat(params[param::dwellCoupling].f);
    const CombLineLanes lines = line_lanes(combLines);
    FilterLanes filters;
    VoiceBank voices;
    FeedbackNetwork network;
    load_equaliser(filters, instance);
    load_conditioning(filters, instance);
    load_voices(voices, instance);
    load_network(network, instance);
    const Int8 entryWriteOffset = load_write_offsets(instance);
    Int8 writeOffset = entryWriteOffset;

    int32_t voice4Lfo[kBlockFrames];
    voice4_lfo_block(voices, voice4Lfo);
    Int8 lfo[kBlockFrames];
    for (int j = 0; j < kBlockFrames; ++j) lfo[j] = lfo_step(voices, voice4Lfo[j]);
    VoiceSweep sweep[kBlockFrames];
    TapReach reach;
    for (int j = 0; j < kBlockFrames; ++j)
        sweep_step<kLinesAfterLoop>(voices, lines, writeOffset, lfo[j], sweep[j], reach);

    TapLanes previousTaps = {};
    Float4 pendingSum = {};
    BlockLineValues keptLines;
    {  // the loop's lanes, written back as the scope closes
        LoopLanes loopFilters(filters);
        LoopLanes loopNetwork(network);
        MainLoopSteps step{.lines = lines,
                           .sweep = sweep,
                           .dryBlock = dryBlock,
                           .condInput = condInput,
                           .eqOut = eqOut,
                           .filters = loopFilters.lanes,
                           .voices = voices,
                           .network = loopNetwork.lanes,
                           .tapGain = tapGain,
                           .inputGain = inputGain,
                           .coupling = coupling,
                           .previousTaps = previousTaps,
                           .pendingSum = pendingSum,
                           .keptLines = keptLines};
        if (kLinesAfterLoop && taps_precede_block(reach, lines)) {
            step.run<LineWrites::kAfterLoop>();
            write_block_lines(lines, entryWriteOffset, keptLines);
        } else {
            if (kLinesAfterLoop) sweep_write_offsets(lines, entryWriteOffset, sweep);
            step.run<LineWrites::kEveryFrame>();
        }
    }

    store_conditioning(filters, instance);
    store_equaliser(filters, instance);
    store_voices(voices, instance);
    store_network(network, instance);
    store_write_offsets(instance, writeOffset);
}

}  // namespace

void process_block(FxInstance* instance, FxHost* host) {
    float* const audio = host->audioBuffer;

    CombLine combLines[kCombCount];
    partition_delay_memory(instance, combLines);

    StereoPair dryBlock[kBlockFrames];
    read_pairs(audio, dryBlock);

    StereoPair eqOut[kBlockFrames];
    run_main_loop(instance, combLines, dryBlock, eqOut);
    write_planar(audio, eqOut);

    arena_block(instance, host);

    StereoPair mixBlock[kBlockFrames];
    mix_wet_dry(instance, host, dryBlock, mixBlock);
    mix_effect_fade(instance, host, dryBlock, mixBlock);
}

SPINDRIFT_ISA_END
