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

void load_write_offsets(const FxInstance* instance, Int4 (&writeOffset)[2]) {
    const FxSlot* state = instance->stateBlock->slot;
// Unrolled: each slot goes straight to or from its lane.
#pragma GCC unroll 8
    for (int k = 0; k < kCombCount; ++k)
        writeOffset[k / 4][k % 4] = state[state::combWriteOffset + k].i;
}

void store_write_offsets(FxInstance* instance, const Int4 (&writeOffset)[2]) {
    FxSlot* state = instance->stateBlock->slot;
    for (int k = 0; k < kCombCount; ++k)
        state[state::combWriteOffset + k].i = writeOffset[k / 4][k % 4];
}

// The 64 frames: the voices' sweep for the whole block, then frame by frame
// the voices read the lines and the network writes them. The loop calls no
// host service, so the gains it uses keep their entry values and are read
// once; only condInput changes from frame to frame.
void run_main_loop(FxInstance* instance, const CombLine (&combLines)[kCombCount],
                   StereoPair (&particleSum)[kBlockFrames]) {
    const FxSlot* params = instance->paramBlock->slot;
    FxSlot* condInput = &instance->stateBlock->slot[state::condInput];
    const Float4 tapGain = splat(params[param::tapGain].f);
    const float inputGain = params[param::inputGain].f;
    const Float4 coupling = splat(params[param::dwellCoupling].f);
    const CombLineLanes lines = line_lanes(combLines);
    VoiceBank voices;
    FeedbackNetwork network;
    Int4 writeOffset[2];
    load_voices(voices, instance);
    load_network(network, instance);
    load_write_offsets(instance, writeOffset);

    VoiceSweep sweep[kBlockFrames];
    for (VoiceSweep& frame : sweep) frame = sweep_step(voices);

    for (int j = 0; j < kBlockFrames; ++j) {
        const TapLanes tapOut =
            voices_step(voices, lines, writeOffset, tapGain, sweep[j], particleSum[j]);
        network_step(network, lines, writeOffset, tapOut, condInput[j].f, inputGain, coupling);
    }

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

    condition_input(instance, dryBlock);

    StereoPair particleSum[kBlockFrames];
    run_main_loop(instance, combLines, particleSum);

    StereoPair eqOut[kBlockFrames];
    output_equaliser(instance, particleSum, eqOut);
    write_planar(audio, eqOut);

    arena_block(instance, host);

    float mixBlock[kBlockSamples];
    mix_wet_dry(instance, host, dryBlock, mixBlock);
    mix_effect_fade(instance, host, dryBlock, mixBlock);
}

SPINDRIFT_ISA_END
