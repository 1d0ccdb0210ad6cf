// The comb lines in the delay memory: where they lie, where the Arena's region
// begins, how their offsets move and wrap, and what a tap reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "particle_rig.h"

namespace {

using namespace particle_test;

constexpr int32_t lengthOf(int k) { return kLineBytes[k] / 4; }

// The offset written last after `frames` frames from offset `start`: one
// sample back per frame, wrapping from 0 to the line's last sample.
int32_t offset_after(int k, int32_t start, int64_t frames) {
    const int64_t size = kLineBytes[k];
    int64_t o = (start - 4 * frames) % size;
    return static_cast<int32_t>(o < 0 ? o + size : o);
}

// A finite, non-zero word for every word of the delay memory, distinct from
// what a silent block writes (zeros).
class Pattern {
public:
    explicit Pattern(uint8_t* base) : base_(reinterpret_cast<uint32_t*>(base)) {}

    void fill(int32_t from, int32_t to) {
        for (int32_t i = from / 4; i < to / 4; ++i) base_[i] = word(i);
    }
    // Byte offset of the first word in [from, to) that lost its pattern, or -1.
    int64_t first_changed(int32_t from, int32_t to) const {
        for (int32_t i = from / 4; i < to / 4; ++i) {
            if (base_[i] != word(i)) return int64_t{i} * 4;
        }
        return -1;
    }

private:
    static uint32_t word(int32_t i) {
        return 0x3F800000u | ((static_cast<uint32_t>(i) * 2654435761u) & 0x7FFFFF);
    }
    uint32_t* base_;
};

TEST(CombLines, ArenaHandOffForSeveralDelayMemorySizes) {
    for (size_t bytes : {size_t{698964}, size_t{698968}, size_t{1} << 20, size_t{3000004}}) {
        Rig rig(bytes);
        // Garbage in the hand-off slots: every block rewrites them.
        for (int s = param::arenaBase; s <= param::arenaSize; ++s) rig.setI(s, 0x5A5A5A5A);
        rig.process_silence();
        const FxParamBlock* p = rig.instance().params();
        uint8_t* base = rig.instance().delayBase();
        EXPECT_EQ(load_pointer(p, param::arenaBase), base + kArenaStart) << bytes;
        EXPECT_EQ(load_pointer(p, param::arenaEnd), base + bytes) << bytes;
        EXPECT_EQ(p->slot[param::arenaSize].i, static_cast<int32_t>(bytes - kArenaStart)) << bytes;
    }
}

TEST(CombLines, OneBlockWritesTheLastSixtyFourSamplesOfEveryLine) {
    Rig rig;
    Pattern pattern(rig.instance().delayBase());
    pattern.fill(0, kArenaStart);
    rig.process_silence();  // taps closed, no input: every write is a zero

    for (int k = 0; k < kLines; ++k) {
        const int32_t written = kLineBytes[k] - 4 * kFrames;
        EXPECT_EQ(pattern.first_changed(kLineStart[k], kLineStart[k] + written), -1)
            << "line " << k << " before its writes";
        for (int32_t o = written; o < kLineBytes[k]; o += 4) {
            EXPECT_EQ(*rig.line(k, o), 0.0f) << "line " << k << " offset " << o;
        }
        EXPECT_EQ(rig.state()[state::combWriteOffset + k].i, written);
    }
    EXPECT_EQ(pattern.first_changed(kLineBytes[0], kLine0Room), -1) << "line 0's spare room";
}

TEST(CombLines, WriteOffsetsMoveBackAndWrap) {
    struct Case {
        int32_t start;  // the same starting offset in every line
        int blocks;
    };
    const Case cases[] = {{0, 1}, {8, 1}, {0, 77}, {0, 78}, {4, 155}, {0, 378}, {256, 1}};
    for (const Case& c : cases) {
        Rig rig;
        for (int k = 0; k < kLines; ++k) rig.state()[state::combWriteOffset + k].i = c.start;
        for (int b = 0; b < c.blocks; ++b) rig.process_silence();
        for (int k = 0; k < kLines; ++k) {
            EXPECT_EQ(rig.state()[state::combWriteOffset + k].i,
                      offset_after(k, c.start, int64_t{kFrames} * c.blocks))
                << "line " << k << " from " << c.start << " after " << c.blocks << " blocks";
        }
    }
}

TEST(CombLines, LineZeroNeverWritesIntoItsSpareRoom) {
    Rig rig;
    Pattern pattern(rig.instance().delayBase());
    pattern.fill(kLineBytes[0], kLine0Room);
    Noise noise(3);
    for (int b = 0; b < 240; ++b) {  // three times round line 0, the effect open
        rig.setF(param::tapGain, 1.0f);
        rig.setF(param::inputGain, 1.0f);
        Block block = noise.block();
        rig.process(block);
    }
    EXPECT_EQ(pattern.first_changed(kLineBytes[0], kLine0Room), -1);
    EXPECT_NE(*rig.line(0, kLineBytes[0] - 4), 0.0f);  // the line itself did run
}

// Voice 0 (rate 0, phase 0: LFO value 0) is read back through line 1: with
// g = 0 and the default neighbour gain 0, line 1 receives voice 0's tap unchanged.
class VoiceZeroTap : public ::testing::Test {
protected:
    void SetUp() override { rig.setI(param::lfoPhase(0), 0); }

    void process_blocks(int n) {
        for (int b = 0; b < n; ++b) {
            rig.setF(param::tapGain, 1.0f);
            rig.setF(param::dwellCoupling, 0.0f);
            rig.setF(param::inputGain, 0.0f);
            rig.process_silence();
        }
    }

    // What line 1 received in frame t of the run (t from 0).
    float line1_at_frame(int t) { return *rig.line(1, offset_after(1, 0, t + 1)); }

    Rig rig;
};

TEST_F(VoiceZeroTap, DefaultDelayIs4800Point99998Frames) {
    ASSERT_EQ(rig.params()[param::tapDelay].i, 0x12C00000);
    // Line 0's first sample is the one the frame before the run would have written.
    *rig.line(0, 0) = 1.0f;
    process_blocks(76);  // 4864 frames, short of overwriting it in frame 4963

    const float wf = 65535.0f / 65536.0f;
    for (int t = 0; t < 76 * kFrames; ++t) {
        float want = 0.0f;
        if (t == 4799) want = std::fma(-1.0f, wf, 1.0f);  // a = impulse, b = 0
        if (t == 4800) want = std::fma(1.0f, wf, 0.0f);   // a = 0, b = impulse
        ASSERT_EQ(line1_at_frame(t), want) << "frame " << t;
    }
    EXPECT_EQ(rig.params()[param::lfoPhase(0)].i, 0);
}

// Voice 0's first read, seen in line 1 as above, from a line 0 holding
// 1, 2, 3, ... so that every sample is recognisable.
TEST(CombLines, TapReadsWrapAtTheLineEnd) {
    const int32_t last = kLineBytes[0] - 4;

    struct Case {
        int32_t writeOffset, position;  // position: 16.16 samples
        int a, b;                       // samples interpolated
        int32_t fraction;               // weight of b, in 1/65536
    };
    // clang-format off
    const Case cases[] = {
        {last, 0x00010000, lengthOf(0) - 1, 0, 0xFFFF},   // i1 wraps
        {last, 0x00020000, 0, 1, 0xFFFF},                  // both wrap
        {last - 4, 0x00018000, lengthOf(0) - 1, 0, 0x7FFF},
        {400, 0, 100, 101, 0},                             // pos 0: the newest sample
        {400, 1, 100, 101, 0},                             // pos 1 likewise
        {last, lengthOf(0) << 16, lengthOf(0) - 2, lengthOf(0) - 1, 0xFFFF},
    };
    // clang-format on
    for (const Case& c : cases) {
        Rig fresh;
        for (int s = 0; s < lengthOf(0); ++s) *fresh.line(0, 4 * s) = static_cast<float>(s + 1);
        fresh.state()[state::combWriteOffset].i = c.writeOffset;
        fresh.setI(param::tapDelay, c.position);
        fresh.setI(param::lfoPhase(0), 0);
        fresh.setF(param::tapGain, 1.0f);
        fresh.setF(param::dwellCoupling, 0.0f);
        fresh.process_silence();

        const float a = static_cast<float>(c.a + 1), b = static_cast<float>(c.b + 1);
        const float want = std::fma(b - a, static_cast<float>(c.fraction) / 65536.0f, a);
        EXPECT_EQ(*fresh.line(1, kLineBytes[1] - 4), want)
            << "offset " << c.writeOffset << " position " << std::hex << c.position;
    }
}

}  // namespace
