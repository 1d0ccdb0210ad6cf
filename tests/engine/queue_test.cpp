// Posted routines: due after their delay in milliseconds at 48 kHz, run
// between blocks before the process routine, in due order, never withdrawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "probe.h"

namespace {

using probe::Instance;
using probe::Module;
using probe::Probe;

constexpr size_t kQueueCapacity = 64;  // the engine's documented capacity

// What happened, in order: "process", or a posted routine's name with the
// frames processed when it ran.
std::vector<std::string> g_events;
Instance* g_inst = nullptr;
FxHost* g_hostSeen = nullptr;

void log_process(FxInstance*, FxHost*) { g_events.push_back("process"); }

template <char Name>
void posted(FxInstance*, FxHost* h) {
    g_hostSeen = h;
    g_events.push_back(std::string(1, Name) + "@" + std::to_string(g_inst->framesProcessed()));
}

struct Post {
    FxRoutine routine;
    int32_t delay;
};
std::vector<Post> g_posts;

void post_all(FxInstance* i, FxHost* h) {
    for (const Post& p : g_posts) h->postDelayed(p.routine, p.delay, i->instanceId);
}

class Queue : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_inst = &inst;
        p.processHook = log_process;
        inst.init();
    }
    void post(std::vector<Post> posts) {
        g_posts = std::move(posts);
        inst.call(post_all);
    }
    // The events of the block that starts at `frame`, before its process.
    std::vector<std::string> events_before_block(uint64_t frame) {
        probe::run_blocks(
            inst, static_cast<int>(frame / 64) - static_cast<int>(inst.framesProcessed() / 64));
        g_events.clear();
        probe::run_blocks(inst, 1);
        return g_events;
    }

    Probe p;
    Instance inst{p.module};
};

struct DueCase {
    int32_t delayMs;
    uint64_t blockStart;  // the first block start at or after delay x 48 frames
};

TEST_F(Queue, APostedRoutineRunsAtTheFirstBlockStartAfterItsDelay) {
    // 510 ms = 24480 frames, due inside the block that starts at 24448;
    // 780 ms = 37440 frames, exactly a block start; 1 ms = 48 frames.
    for (const DueCase c : {DueCase{510, 24512}, DueCase{780, 37440}, DueCase{1, 64}}) {
        const uint64_t postedAt = inst.framesProcessed();
        post({{posted<'a'>, c.delayMs}});
        EXPECT_EQ(events_before_block(postedAt + c.blockStart - 64),
                  std::vector<std::string>{"process"});
        EXPECT_EQ(inst.pendingPosts(), 1u);
        EXPECT_EQ(
            events_before_block(postedAt + c.blockStart),
            (std::vector<std::string>{"a@" + std::to_string(postedAt + c.blockStart), "process"}));
        EXPECT_EQ(inst.pendingPosts(), 0u);
    }
}

TEST_F(Queue, RoutinesRunInDueOrderAndInPostingOrderWhenDueTogether) {
    post({{posted<'a'>, 780}, {posted<'b'>, 510}, {posted<'c'>, 510}, {posted<'d'>, 600}});
    probe::run_blocks(inst, 600);
    std::vector<std::string> ran;
    for (const std::string& e : g_events) {
        if (e != "process") ran.push_back(e.substr(0, 1));
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "c", "d", "a"}));
}

TEST_F(Queue, PostDelayedHostPassesTheGivenHostAndPostDelayedTheInstancesOwn) {
    Instance other{p.module};
    static FxHost* s_given;
    s_given = other.host();
    inst.call([](FxInstance* i, FxHost* h) {
        h->postDelayedHost(posted<'h'>, 0, i->instanceId, s_given);
    });
    probe::run_blocks(inst, 2);
    EXPECT_EQ(g_hostSeen, other.host());
    post({{posted<'o'>, 0}});
    probe::run_blocks(inst, 2);
    EXPECT_EQ(g_hostSeen, inst.host());
}

TEST_F(Queue, NothingWithdrawsAPostedRoutine) {
    post({{posted<'a'>, 510}});
    inst.init();
    inst.mute();
    inst.setParam(fxparam::kOnOff, 1);
    EXPECT_EQ(inst.pendingPosts(), 1u);
    probe::run_blocks(inst, 384);  // the block that starts at 24512 included
    EXPECT_EQ(inst.pendingPosts(), 0u);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "a@24512"), 1);
}

TEST_F(Queue, ARoutinePostedWhileTheQueueRunsWaitsForTheNextBlock) {
    post({{[](FxInstance* i, FxHost* h) {
               g_events.push_back("a");
               h->postDelayed(posted<'b'>, 0, i->instanceId);
           },
           0}});
    probe::run_blocks(inst, 2);
    EXPECT_EQ(g_events, (std::vector<std::string>{"a", "process", "b@64", "process"}));
}

TEST_F(Queue, AFullQueueRunsTheNextPostAtOnceInsteadOfLosingIt) {
    std::vector<Post> posts(kQueueCapacity, Post{posted<'q'>, 510});
    posts.push_back({posted<'x'>, 510});
    post(posts);
    EXPECT_EQ(inst.pendingPosts(), kQueueCapacity);
    EXPECT_EQ(inst.postsRunAtOnce(), 1u);
    EXPECT_EQ(g_events, std::vector<std::string>{"x@0"});
    probe::run_blocks(inst, 384);  // the block that starts at 24512 included
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "q@24512"), 64);
}

TEST_F(Queue, APostForAnInstanceThatIsGoneIsDropped) {
    uint32_t goneId;
    {
        Instance gone{p.module};
        goneId = gone.id();
        g_posts = {{posted<'g'>, 0}};
        gone.call(post_all);
        EXPECT_EQ(gone.pendingPosts(), 1u);
    }
    static uint32_t s_id;
    s_id = goneId;
    inst.call([](FxInstance*, FxHost* h) { h->postDelayed(posted<'z'>, 0, s_id); });
    EXPECT_EQ(inst.pendingPosts(), 0u);
    probe::run_blocks(inst, 2);
    EXPECT_EQ(g_events, (std::vector<std::string>{"process", "process"}));
}

// A module whose switching never ends: each run of its routine posts it again.
TEST_F(Queue, StartSettledGivesUpAfterTenSecondsWhenTheSwitchingNeverRests) {
    static FxRoutine s_again;
    s_again = [](FxInstance* i, FxHost* h) { h->postDelayed(s_again, 0, i->instanceId); };
    p.editHook = [](int, FxInstance* i, FxHost* h) { s_again(i, h); };
    EXPECT_FALSE(inst.startSettled({1, 0, 0, 75, 100, 60, 0, 1}));
    EXPECT_EQ(inst.framesProcessed(), 10u * 48000u);
}

// Settled, the real module has run its posted re-opens and its glides.
TEST(QueueWithTheModule, StartSettledRunsUntilTheSwitchingHasComeToRest) {
    Module m(SPINDRIFT_MODULE_PATH);
    struct Case {
        int32_t onOff;
        bool ran;  // blocks were needed
    };
    for (const Case c : {Case{1, true}, Case{0, false}}) {
        Instance inst(m);
        EXPECT_TRUE(inst.startSettled({c.onOff, 0, 0, 75, 100, 60, 0, 1}));
        EXPECT_FALSE(inst.switching());
        EXPECT_EQ(inst.framesProcessed() > 37440, c.ran) << c.onOff;
        EXPECT_EQ(inst.slotF(param::arenaOpen), c.ran ? 1.0f : 0.0f) << c.onOff;
    }
}

// The real module's switching: On posts the re-open (510) and the Arena's
// opening (780), and the engine runs them at the first block start after.
TEST(QueueWithTheModule, SwitchingOnOpensTheTapsAt510AndTheArenaAt780) {
    Module m(SPINDRIFT_MODULE_PATH);
    Instance inst(m);
    inst.recordCalls(true, false);
    inst.start({1, 0, 0, 75, 100, 60, 0, 1});
    const std::vector<spindrift::ServiceCall> calls = inst.calls();
    const std::string id = std::to_string(inst.id());
    auto posted = [&](const std::string& prefix) {
        return std::count_if(calls.begin(), calls.end(), [&](const spindrift::ServiceCall& c) {
            return c.str().rfind(prefix, 0) == 0;
        });
    };
    EXPECT_EQ(posted("postDelayed(Fx_REV_PerticleR_tapmuteOpen, 510, " + id + ")"), 1);
    EXPECT_EQ(posted("postDelayedHost(Fx_SUB_Arena_onf_aft, 780, " + id + ", "), 1);
    inst.recordCalls(false);
    EXPECT_EQ(inst.pendingPosts(), 2u);

    probe::run_blocks(inst, 24512 / 64);
    EXPECT_EQ(inst.pendingPosts(), 2u);
    EXPECT_FALSE(inst.gliding(param::tapGain));
    EXPECT_EQ(inst.slotF(param::tapGain), 0.0f);
    probe::run_blocks(inst, 1);
    EXPECT_EQ(inst.pendingPosts(), 1u);
    EXPECT_TRUE(inst.gliding(param::tapGain));
    EXPECT_EQ(inst.glideTarget(param::tapGain), 1.0f);

    probe::run_blocks(inst, 37440 / 64 - 24576 / 64);
    EXPECT_EQ(inst.pendingPosts(), 1u);
    EXPECT_EQ(inst.slotF(param::arenaOpen), 0.0f);
    probe::run_blocks(inst, 1);
    EXPECT_EQ(inst.pendingPosts(), 0u);
    EXPECT_EQ(inst.glideTarget(param::arenaOpen), 1.0f);
    EXPECT_GT(inst.slotF(param::arenaOpen), 0.0f);
}

}  // namespace
