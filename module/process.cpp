// The module's block routine (Fx_REV_PerticleR), the particle reverb and then
// the Arena. Stages 1 to 4 call no host service and allocate nothing; the
// per-call scratch is on the stack.
#include "block.h"
#include "isa.h"
#include "particle/comb_lines.h"
#include "particle/conditioning.h"
#include "particle/feedback_network.h"
#include "particle/lanes.h"
#include "particle/output_stage.h"
#include "particle/voices.h"

SPINDRIFT_ISA_BEGIN

namespace {

void copy_block(const float* from, float (&to)[kBlockSamples]) {
    for (int s = 0; s < kBlockSamples; s += 4) store_lanes(&to[s], load_lanes(&from[s]));
}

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

// The 64 frames: the voices' sweep for the whole block, then frame by frame
// the voices reading the lines, the filter lanes (the output equaliser on
// the voices' sum, and beside it the input conditioning, whose output the
// network takes) and the network writing the lines. The loop calls no host
// service, so the gains it uses keep their entry values and are read once.
void run_main_loop(FxInstance* instance, const CombLine (&combLines)[kCombCount],
                   const float (&dryBlock)[kBlockSamples], StereoPair (&eqOut)[kBlockFrames]) {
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
    Int8 writeOffset = load_write_offsets(instance);

    int32_t voice4Lfo[kBlockFrames];
    voice4_lfo_block(voices, voice4Lfo);
    Int8 lfo[kBlockFrames];
    for (int j = 0; j < kBlockFrames; ++j) lfo[j] = lfo_step(voices, voice4Lfo[j]);
    VoiceSweep sweep[kBlockFrames];
    for (int j = 0; j < kBlockFrames; ++j) sweep_step(voices, lines, writeOffset, lfo[j], sweep[j]);

    for (int j = 0; j < kBlockFrames; ++j) {
        Float4 particleSum;
        const TapLanes tapOut =
            voices_step(voices, lines, tapGain, sweep[j], particleSum);
        const FilteredFrame filtered =
            filter_frame(filters, particleSum, mono_input(dryBlock[j], dryBlock[kBlockFrames + j]));
        float input = filtered.conditioned;
        network_step(network, lines, sweep[j].writeOffset, tapOut, input, inputGain, coupling);
        condInput[j].f = input;
        store_pair(&eqOut[j].left, filtered.equalised);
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

    float dryBlock[kBlockSamples];
    copy_block(audio, dryBlock);

    StereoPair eqOut[kBlockFrames];
    run_main_loop(instance, combLines, dryBlock, eqOut);
    write_planar(audio, eqOut);

    arena_block(instance, host);

    float mixBlock[kBlockSamples];
    mix_wet_dry(instance, host, dryBlock, mixBlock);
    mix_effect_fade(instance, host, dryBlock, mixBlock);
}

SPINDRIFT_ISA_END
