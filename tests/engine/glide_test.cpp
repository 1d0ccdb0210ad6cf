// Glides: a straight line over a time, or steps of a rate per frame; every
// rampTick pass of a block sees the same values; a store ends a glide.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "glide.h"
#include "probe.h"

namespace {

using probe::Instance;
using probe::Probe;
using spindrift::kBlockFrames;

constexpr int kSlot = param::monoBlend;  // a slot no block routine writes
// In frames: 12 blocks of 64.
constexpr float kGlideTime = 768.0f;
// Made from the engine's own bit pattern, so that the expected steps use exactly the same float.
constexpr float kRate = std::bit_cast<float>(glide::kRateBits);
constexpr float kSlowRate = std::bit_cast<float>(glide::kSlowRateBits);

struct GlideRequest {
    bool rate;
    int slot;
    float target;
    float span;
};
// The routine handed to inst.call is a lambda that captures nothing, so its arguments travel
// through this global.
GlideRequest g_request;

// Starts a glide from inside a routine, where the host's ramp functions are at hand. span is a
// time in frames for rampTo, but a step per frame for rampRate. The glide starts from whatever the
// slot holds, so tests store the start value first.
void glide(Instance& inst, bool rate, float target, float span, int slot = kSlot) {
    g_request = {rate, slot, target, span};
    inst.call([](FxInstance* i, FxHost* h) {
        float* s = &i->paramBlock->slot[g_request.slot].f;
        if (g_request.rate) {
            h->rampRate(s, 0, g_request.target, g_request.span);
        } else {
            h->rampTo(s, 0, g_request.target, g_request.span);
        }
    });
}

// What the watched slot held after each rampTick, for each of three passes.
std::array<std::array<float, kBlockFrames>, 3> g_seen;

// Process hook that ticks through the block three times, each pass beginning again at frame 0, and
// records the watched slot after each tick.
void three_tick_passes(FxInstance* i, FxHost* h) {
    for (auto& pass : g_seen) {
        for (int n = 0; n < kBlockFrames; ++n) {
            h->rampTick(n);
            pass[n] = i->paramBlock->slot[kSlot].f;
        }
    }
}

class Glides : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook is looked after by the fixture's probe; a test that needs other behaviour
        // inside the block replaces it before running one.
        p.processHook = three_tick_passes;
        inst.init();
    }
    // A plain store into the parameter block that tells the engine nothing. The tests on stores
    // rely on this.
    void set(float v) { inst.params()->slot[kSlot].f = v; }
    float value() const { return inst.slotF(kSlot); }
    // The values of the next block, frame by frame.
    std::array<float, kBlockFrames> next_block() {
        // Returns the first pass only. The values are fresh only while the hook in use fills
        // g_seen.
        probe::run_blocks(inst, 1);
        return g_seen[0];
    }

    // Has to come before inst, which is built from its module.
    Probe p;
    Instance inst{p.module};
};

struct LineCase {
    float from, to, halfway;
};

TEST_F(Glides, RampToIsAStraightLineOverTheTimeInFrames) {
    for (const LineCase c : {LineCase{0.0f, 1.0f, 0.5f}, LineCase{1.0f, 0.0f, 0.5f},
                             LineCase{0.25f, -0.75f, -0.25f}}) {
        set(c.from);
        glide(inst, false, c.to, kGlideTime);
        float previous = c.from;
        // 12 x 64 = 768 frames, so the glide is still running at the start of the last block and
        // over at its end.
        for (int b = 0; b < 12; ++b) {
            EXPECT_TRUE(inst.gliding(kSlot));
            const auto values = next_block();
            for (int n = 0; n < kBlockFrames; ++n) {
                // Counted from 1 because rampTick(0) already takes the first step: the first value
                // seen is 1/768 of the way, not the start value.
                const int frame = b * kBlockFrames + n + 1;
                // Worked out from the start for each frame, not added up, so a glide that gathers
                // rounding errors along the way fails.
                const double expected = c.from + (double(c.to) - c.from) * (frame / 768.0);
                EXPECT_EQ(values[n], static_cast<float>(expected)) << "frame " << frame;
                EXPECT_NE(values[n], previous) << "frame " << frame;
                previous = values[n];
            }
            // The last frame of block 5 is 6 x 64 = 384, half of 768; from 0.25 to -0.75 that is
            // -0.25.
            if (b == 5) {
                EXPECT_EQ(values[kBlockFrames - 1], c.halfway);
            }
        }
        EXPECT_EQ(value(), c.to);
        EXPECT_FALSE(inst.gliding(kSlot));
    }
}

struct RateCase {
    float from, to, rate;
    int framesToTarget;  // the first n with n * rate >= |to - from|
};

TEST_F(Glides, RampRateStepsByTheRatePerFrameAndStopsExactlyAtTheTarget) {
    // 0x3AE38E38 is just below 1/576, 0x3A638E2F just below 1/1152.
    for (const RateCase c : {RateCase{0.0f, 1.0f, kRate, 577}, RateCase{1.0f, 0.0f, kRate, 577},
                             RateCase{0.5f, 0.25f, kSlowRate, 289}}) {
        set(c.from);
        glide(inst, true, c.to, c.rate);
        // Rounded up to whole blocks: 577 frames need 10, 289 need 5. Arrival falls inside the
        // last block, so the frames after it are checked too.
        const int blocks = (c.framesToTarget + kBlockFrames - 1) / kBlockFrames;
        for (int b = 0; b < blocks; ++b) {
            EXPECT_TRUE(inst.gliding(kSlot));
            const auto values = next_block();
            for (int n = 0; n < kBlockFrames; ++n) {
                const int frame = b * kBlockFrames + n + 1;
                const double moved = double(c.rate) * frame;
                // From the arrival frame on the target itself is expected, so the last step must
                // be cut short rather than overshoot.
                const float expected =
                    frame >= c.framesToTarget
                        ? c.to
                        : static_cast<float>(c.to > c.from ? c.from + moved : c.from - moved);
                EXPECT_EQ(values[n], expected) << "frame " << frame;
            }
        }
        EXPECT_EQ(value(), c.to);
        EXPECT_FALSE(inst.gliding(kSlot));
    }
}

TEST_F(Glides, TheThreePassesOfABlockSeeTheSameValues) {
    set(0.0f);
    glide(inst, false, 1.0f, kGlideTime);
    for (int b = 0; b < 3; ++b) {
        probe::run_blocks(inst, 1);
        EXPECT_EQ(g_seen[0], g_seen[1]);
        EXPECT_EQ(g_seen[0], g_seen[2]);
        // The glide advances by one block's frames, however often the block is ticked through: the
        // first values are 1/768, 65/768 and 129/768.
        EXPECT_EQ(g_seen[0][0], static_cast<float>((b * kBlockFrames + 1) / 768.0));
    }
}

TEST_F(Glides, ABlockAdvancesEveryGlideAlsoWithoutTicks) {
    // No hook means no rampTick calls, yet the glide must move on by the block's 64 frames and end
    // after 1 + 11 blocks.
    p.processHook = nullptr;
    set(0.0f);
    glide(inst, false, 1.0f, kGlideTime);
    probe::run_blocks(inst, 1);
    EXPECT_EQ(value(), static_cast<float>(64 / 768.0));
    probe::run_blocks(inst, 11);
    EXPECT_EQ(value(), 1.0f);
    EXPECT_FALSE(inst.gliding(kSlot));
}

TEST_F(Glides, AStoreBetweenBlocksEndsTheGlide) {
    set(0.0f);
    glide(inst, false, 1.0f, kGlideTime);
    // Two blocks bring the slot to 128/768, about 0.167, well away from the 0.9 stored next. The
    // store must hold from the first frame of the following block.
    probe::run_blocks(inst, 2);
    set(0.9f);
    const auto values = next_block();
    EXPECT_EQ(values[0], 0.9f);
    EXPECT_EQ(value(), 0.9f);
    EXPECT_FALSE(inst.gliding(kSlot));
}

TEST_F(Glides, AStoreBeforeTheFirstTickEndsTheGlide) {
    set(0.3f);
    glide(inst, true, 1.0f, kRate);
    set(0.6f);
    // No tick has run between the start of the glide and the second store, so the engine has to
    // notice the change without an earlier step of its own to compare with.
    probe::run_blocks(inst, 1);
    EXPECT_EQ(value(), 0.6f);
    EXPECT_FALSE(inst.gliding(kSlot));
}

TEST_F(Glides, AStoreInsideTheBlockWins) {
    // The store comes after the tick of frame 10. The 53 ticks that follow and the end of the
    // block must leave it alone. The value -2 lies outside the glide's range of 0 to 1, so it
    // can't be mistaken for a step.
    p.processHook = [](FxInstance* i, FxHost* h) {
        for (int n = 0; n < kBlockFrames; ++n) {
            h->rampTick(n);
            if (n == 10) i->paramBlock->slot[kSlot].f = -2.0f;
        }
    };
    set(0.0f);
    glide(inst, false, 1.0f, kGlideTime);
    probe::run_blocks(inst, 1);
    EXPECT_EQ(value(), -2.0f);
    EXPECT_FALSE(inst.gliding(kSlot));
}

// With nothing gliding the engine's rampTick returns at once; a glide started
// inside the block must tick from the next rampTick on, as it does in a block
// that began with another slot gliding.
TEST_F(Glides, AGlideStartedInsideABlockTicksAsWhenAnotherWasAlreadyGliding) {
    p.processHook = [](FxInstance* i, FxHost* h) {
        float* s = &i->paramBlock->slot[kSlot].f;
        for (int n = 0; n < kBlockFrames; ++n) {
            // Started just before the tick of frame 32, so that tick must already take the first
            // step.
            if (n == kBlockFrames / 2) h->rampTo(s, 0, 1.0f, kGlideTime);
            h->rampTick(n);
            g_seen[0][n] = *s;
        }
    };
    // A second instance of the same module. It has another slot gliding before the block begins,
    // while inst has none.
    Instance busy{p.module};
    busy.init();
    std::array<float, kBlockFrames> seen[2];
    for (Instance* i : {&inst, &busy}) {
        i->params()->slot[kSlot].f = 0.0f;
        if (i == &busy) glide(busy, false, 0.5f, kGlideTime, kSlot + 2);
        probe::run_blocks(*i, 1);
        // Index 0 holds the idle instance's values and index 1 the busy one's; copied because the
        // next run overwrites g_seen.
        seen[i == &busy] = g_seen[0];
    }
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0][kBlockFrames / 2 - 1], 0.0f);
    EXPECT_GT(seen[0][kBlockFrames / 2], 0.0f);
    EXPECT_GT(seen[0][kBlockFrames - 1], seen[0][kBlockFrames / 2]);
}

TEST_F(Glides, ACopyOrFillOverAGlidingSlotEndsItEvenWithTheSameValue) {
    // As when the Arena's table copy stores 0 over a glide that starts at 0.
    static const float kZero = 0.0f;
    // The unary plus turns each lambda into a plain function pointer, giving the list a single
    // element type.
    for (const FxRoutine overwrite :
         {+[](FxInstance*i, FxHost*h) {
              h->copyMem(&i->paramBlock->slot[kSlot], &kZero, sizeof kZero);
          },
          +[](FxInstance*i, FxHost*h) {
              // Starts one slot early and covers three, kSlot - 1 to kSlot + 1, which leaves kSlot
              // + 2 just outside.
              h->fillMem(&i->paramBlock->slot[kSlot - 1], 0, 3 * sizeof(FxSlot));
          }}) {
        set(0.0f);
        glide(inst, false, -1.0f, kGlideTime);
        glide(inst, false, 0.5f, kGlideTime, kSlot + 2);  // outside the store: keeps gliding
        inst.call(overwrite);
        // The slot held 0 and was given 0 again, so its value shows no change; the copy or fill
        // itself has to end the glide.
        EXPECT_FALSE(inst.gliding(kSlot));
        EXPECT_TRUE(inst.gliding(kSlot + 2));
        probe::run_blocks(inst, 1);
        EXPECT_EQ(value(), 0.0f);
    }
}

TEST_F(Glides, ANewGlideReplacesTheOldOneFromTheCurrentValue) {
    set(0.0f);
    glide(inst, false, 1.0f, kGlideTime);
    probe::run_blocks(inst, 3);
    // 3 x 64 / 768 = 0.25, the value the second glide must start from.
    ASSERT_EQ(value(), 0.25f);
    glide(inst, false, 0.0f, kGlideTime);
    EXPECT_EQ(inst.glideTarget(kSlot), 0.0f);
    const auto values = next_block();
    EXPECT_EQ(values[0], static_cast<float>(0.25 - 0.25 * (1 / 768.0)));
    EXPECT_EQ(values[63], static_cast<float>(0.25 - 0.25 * (64 / 768.0)));
    // With the block already run this makes 12, the full time counted from the second start and
    // not from the first.
    probe::run_blocks(inst, 11);
    EXPECT_EQ(value(), 0.0f);
    EXPECT_FALSE(inst.gliding(kSlot));
}

TEST_F(Glides, AGlideWithoutTimeOrRateArrivesAtOnce) {
    for (const bool rate : {false, true}) {
        set(0.0f);
        glide(inst, rate, 0.75f, 0.0f);
        // Checked with no block run in between: a span of 0 must store the target during the call
        // itself.
        EXPECT_EQ(value(), 0.75f);
        EXPECT_FALSE(inst.gliding(kSlot));
    }
}

TEST_F(Glides, TheTargetIsReportedWhileGliding) {
    set(0.0f);
    EXPECT_FALSE(inst.gliding(kSlot));
    glide(inst, true, 0.7f, kRate);
    EXPECT_TRUE(inst.gliding(kSlot));
    // Read before a block has run, so this is the target and not the slot's value, which is still
    // 0.
    EXPECT_EQ(inst.glideTarget(kSlot), 0.7f);
}

}  // namespace
