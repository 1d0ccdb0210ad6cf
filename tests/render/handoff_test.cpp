// The render's stages pass batches through a Handoff and run on StageThreads:
// items arrive in order, a side that goes wakes the other wherever it waits
// (a stage that fails must not leave the next blocked), and a stage's thread
// never takes the signals meant for the main thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <vector>

#include "handoff.h"
#include "stage_thread.h"

namespace spindrift::render::test {
namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};

// Time for another thread to reach its wait, so that a close which did not
// wake it would leave the test hanging (a close before the wait passes too).
void let_it_wait() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST(Handoff, GivesItsItemsInOrderAndWaitsForRoom) {
    Handoff<int> handoff(2);
    std::vector<int> taken;
    {
        StageThread taker([&] {
            while (std::optional<int> item = handoff.pop()) {
                if (*item < 0) return;
                taken.push_back(*item);
            }
        });
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(handoff.push(i));
        ASSERT_TRUE(handoff.push(-1));
    }
    std::vector<int> expected;
    for (int i = 0; i < 100; ++i) expected.push_back(i);
    EXPECT_EQ(taken, expected);
}

TEST(Handoff, ClosingWakesAGiverWaitingForRoom) {
    Handoff<int> handoff(1);
    ASSERT_TRUE(handoff.push(1));
    std::optional<bool> pushed;
    {
        StageThread giver([&] { pushed = handoff.push(2); });  // waits: the one place is taken
        let_it_wait();
        handoff.close();
    }
    EXPECT_EQ(pushed, false);
    EXPECT_FALSE(handoff.push(3));
}

TEST(Handoff, ClosingWakesATakerWaitingForAnItem) {
    Handoff<int> handoff(1);
    std::optional<int> item = 0;
    {
        StageThread taker([&] { item = handoff.pop(); });
        let_it_wait();
        handoff.close();
    }
    EXPECT_EQ(item, std::nullopt);
}

TEST(Handoff, ClosedDropsWhatWaited) {
    Handoff<int> handoff(2);
    ASSERT_TRUE(handoff.push(1));
    handoff.close();
    EXPECT_EQ(handoff.pop(), std::nullopt);
}

TEST(StageThread, RunsWithTheEndingSignalsBlockedAndLeavesTheCallersMask) {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : kEnding) sigaddset(&ending, signal);
    sigset_t saved;
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &ending, &saved), 0);

    sigset_t inside;
    sigemptyset(&inside);
    StageThread([&] { pthread_sigmask(SIG_SETMASK, nullptr, &inside); }).join();
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, &saved, &after);
    for (int signal : kEnding) {
        EXPECT_EQ(sigismember(&inside, signal), 1) << signal;
        EXPECT_EQ(sigismember(&after, signal), 0) << signal;
    }
}

}  // namespace
}  // namespace spindrift::render::test
