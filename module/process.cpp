// Fx_REV_PerticleR: the module's block routine, the particle reverb and then
// the Arena. Stages 1 to 4 call no host service and allocate nothing; the
// per-call scratch is on the stack.
#include "block.h"
#include "exports.h"
#include "particle/comb_lines.h"
#include "particle/conditioning.h"
#include "particle/feedback_network.h"
#include "particle/output_stage.h"
#include "particle/voices.h"

namespace {

void copy_block(const float* from, float (&to)[kBlockSamples]) {
    for (int s = 0; s < kBlockSamples; ++s) to[s] = from[s];
}

void load_write_offsets(const FxInstance* instance, int32_t (&writeOffset)[kCombCount]) {
    const FxSlot* state = instance->stateBlock->slot;
    for (int k = 0; k < kCombCount; ++k) writeOffset[k] = state[state::combWriteOffset + k].i;
}

void store_write_offsets(FxInstance* instance, const int32_t (&writeOffset)[kCombCount]) {
    FxSlot* state = instance->stateBlock->slot;
    for (int k = 0; k < kCombCount; ++k) state[state::combWriteOffset + k].i = writeOffset[k];
}

// The 64 frames: voices read the lines, then the network writes them.
void run_main_loop(FxInstance* instance, const CombLine (&combLines)[kCombCount],
                   StereoPair (&particleSum)[kBlockFrames]) {
    const FxSlot* params = instance->paramBlock->slot;
    FxSlot* condInput = &instance->stateBlock->slot[state::condInput];
    VoiceBank voices;
    FeedbackNetwork network;
    int32_t writeOffset[kCombCount];
    load_voices(voices, instance);
    load_network(network, instance);
    load_write_offsets(instance, writeOffset);

    for (int j = 0; j < kBlockFrames; ++j) {
        const float gain = params[param::tapGain].f;
        float tapOut[kCombCount];
        particleSum[j] = voices_step(voices, combLines, writeOffset, gain, tapOut);

        const float inputGain = params[param::inputGain].f;
        const float g = params[param::dwellCoupling].f;
        network_step(network, combLines, writeOffset, tapOut, condInput[j].f, inputGain, g);
    }

    store_voices(voices, instance);
    store_network(network, instance);
    store_write_offsets(instance, writeOffset);
}

}  // namespace

FX_EXPORT void Fx_REV_PerticleR(FxInstance* instance, FxHost* host) {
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

    Fx_SUB_Arena(instance, host);

    float mixBlock[kBlockSamples];
    mix_wet_dry(instance, host, dryBlock, mixBlock);
    mix_effect_fade(instance, host, dryBlock, mixBlock);
}
