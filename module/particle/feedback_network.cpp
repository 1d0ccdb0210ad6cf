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

namespace {

// Four rows of four lanes as four columns: column c holds lane c of each row.
void load_columns(const Float4* rows, Float4 (&columns)[4]) {
#if defined(__aarch64__)
    const float32x4x4_t c = vld4q_f32(reinterpret_cast<const float*>(rows));
    for (int k = 0; k < 4; ++k) columns[k] = reinterpret_cast<Float4>(c.val[k]);
#else
    const Float4 low01 = __builtin_shufflevector(rows[0], rows[1], 0, 4, 1, 5);
    const Float4 high01 = __builtin_shufflevector(rows[0], rows[1], 2, 6, 3, 7);
    const Float4 low23 = __builtin_shufflevector(rows[2], rows[3], 0, 4, 1, 5);
    const Float4 high23 = __builtin_shufflevector(rows[2], rows[3], 2, 6, 3, 7);
    columns[0] = __builtin_shufflevector(low01, low23, 0, 1, 4, 5);
    columns[1] = __builtin_shufflevector(low01, low23, 2, 3, 6, 7);
    columns[2] = __builtin_shufflevector(high01, high23, 0, 1, 4, 5);
    columns[3] = __builtin_shufflevector(high01, high23, 2, 3, 6, 7);
#endif
}

// A line's samples of one block, in bytes.
constexpr int32_t kBlockBytes = kBlockFrames * 4;

// Four lines whose block of writes does not wrap, from the offset of their
// earliest sample in memory (frame kBlockFrames - 1's) on.
void write_rows(uint8_t* const* start, Int4 earliest, const Float4 (&rows)[kBlockFrames]) {
    float* at[4];
    for (int k = 0; k < 4; ++k)
        at[k] = reinterpret_cast<float*>(start[k] + static_cast<uint32_t>(earliest[k]));
#pragma GCC unroll 16
    for (const Float4* row = rows; row < rows + kBlockFrames; row += 4) {
        Float4 columns[4];
        load_columns(row, columns);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            store_lanes(at[k], columns[k]);
            at[k] += 4;
        }
    }
}

}  // namespace

// Frame j writes each line a sample before frame j - 1. Where no line wraps
// within the block, a line's block of samples is one run of memory, written
// four samples at a time; else the frames are written one by one.
void write_block_lines(const CombLineLanes& lines, Int8 entryWriteOffset,
                       const BlockLineValues& values) {
    const Int4 low = low_half(entryWriteOffset), high = high_half(entryWriteOffset);
    if (!any_lane((low < kBlockBytes) | (high < kBlockBytes))) {
        write_rows(&lines.start[0], low - kBlockBytes, values.low);
        write_rows(&lines.start[4], high - kBlockBytes, values.high);
        return;
    }
    Int8 writeOffset = entryWriteOffset;
    for (int j = 0; j < kBlockFrames; ++j) {
        writeOffset = step_write_offset(writeOffset, lines.size);
        int32_t offset[kCombCount];
        store_lanes8(offset, writeOffset);
        const int row = kBlockFrames - 1 - j;
        write_lines(lines, offset, {values.low[row], values.high[row]});
    }
}

SPINDRIFT_ISA_END
