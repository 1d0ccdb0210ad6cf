#include "feedback_network.h"

namespace {

// Line k + 1's sum: its lower tap v[k], the neighbour below that (the input
// for line 1) through c[k], and its own tap through g, each in its own order.
void line_sums(const float (&c)[kDampCount], const float (&v)[kCombCount], float in, float g,
               float (&x)[kDampCount]) {
    x[0] = __builtin_fmaf(in, c[0], __builtin_fmaf(g, v[1], v[0]));
    for (int k = 1; k <= 5; ++k) {
        const float own = g * v[k + 1];
        const float coupled = __builtin_fmaf(v[k - 1], c[k], own);
        x[k] = coupled + v[k];
    }
    x[6] = __builtin_fmaf(g, v[7], __builtin_fmaf(v[5], c[6], v[6]));
}

// First-order damping of lines 1..7.
void damp_lines(FeedbackNetwork& net, const float (&x)[kDampCount], float (&y)[kDampCount]) {
    for (int k = 0; k < kDampCount; ++k) {
        const float fb = net.dampA1 * net.dampY[k];
        y[k] = __builtin_fmaf(net.dampB0, x[k], __builtin_fmaf(net.dampB1, net.dampX[k], fb));
        net.dampX[k] = x[k];
        net.dampY[k] = y[k];
    }
}

void write_line(const CombLine& line, int32_t& writeOffset, float value) {
    writeOffset = step_write_offset(writeOffset, line.size);
    write_sample(line, writeOffset, value);
}

}  // namespace

void load_network(FeedbackNetwork& net, const FxInstance* instance) {
    const FxSlot* params = instance->paramBlock->slot;
    const FxSlot* state = instance->stateBlock->slot;
    for (int k = 0; k < kDampCount; ++k) {
        net.neighbourGain[k] = params[param::neighbourGain + k].f;
        net.dampX[k] = state[state::dampHist(k) + damp::x].f;
        net.dampY[k] = state[state::dampHist(k) + damp::y].f;
    }
    net.dampB0 = params[param::dampB0].f;
    net.dampB1 = params[param::dampB1].f;
    net.dampA1 = params[param::dampA1].f;
}

void store_network(const FeedbackNetwork& net, FxInstance* instance) {
    FxSlot* state = instance->stateBlock->slot;
    for (int k = 0; k < kDampCount; ++k) {
        state[state::dampHist(k) + damp::x].f = net.dampX[k];
        state[state::dampHist(k) + damp::y].f = net.dampY[k];
    }
}

void network_step(FeedbackNetwork& net, const CombLine (&combLines)[kCombCount],
                  int32_t (&writeOffset)[kCombCount], const float (&v)[kCombCount],
                  float& condInput, float inputGain, float g) {
    const float in = condInput * inputGain;
    condInput = in;

    const float line0 = __builtin_fmaf(v[0], g, in);  // not damped
    float sums[kDampCount];
    float damped[kDampCount];
    line_sums(net.neighbourGain, v, in, g, sums);
    damp_lines(net, sums, damped);

    write_line(combLines[0], writeOffset[0], line0);
    for (int k = 1; k < kCombCount; ++k) write_line(combLines[k], writeOffset[k], damped[k - 1]);
}
