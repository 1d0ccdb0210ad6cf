#include "feedback_network.h"

SPINDRIFT_ISA_BEGIN

// Line k's damping history is dampHist(k - 1); lane 0 (line 0) is never stored.
void load_network(FeedbackNetwork& net, const FxInstance* instance) {
    const FxSlot* params = instance->paramBlock->slot;
    const FxSlot* state = instance->stateBlock->slot;
    for (int h = 0; h < 2; ++h) net.neighbourGain[h] = net.dampX[h] = net.dampY[h] = Float4{};
// Unrolled: each slot goes straight to or from its lane.
#pragma GCC unroll 7
    for (int k = 0; k < kDampCount; ++k) {
        const int line = k + 1;
        net.neighbourGain[line / 4][line % 4] = params[param::neighbourGain + k].f;
        net.dampX[line / 4][line % 4] = state[state::dampHist(k) + damp::x].f;
        net.dampY[line / 4][line % 4] = state[state::dampHist(k) + damp::y].f;
    }
    net.damping = {splat(params[param::dampB0].f), splat(params[param::dampB1].f),
                   splat(params[param::dampA1].f)};
}

void store_network(const FeedbackNetwork& net, FxInstance* instance) {
    FxSlot* state = instance->stateBlock->slot;
#pragma GCC unroll 7
    for (int k = 0; k < kDampCount; ++k) {
        const int line = k + 1;
        state[state::dampHist(k) + damp::x].f = net.dampX[line / 4][line % 4];
        state[state::dampHist(k) + damp::y].f = net.dampY[line / 4][line % 4];
    }
}

SPINDRIFT_ISA_END
