// The render's stages pass batches through a Handoff and run on StageThreads:
// items arrive in order, a side that goes wakes the other wherever it waits
// (a stage that fails must not leave the next blocked), a stage's thread
// never takes the signals meant for the main thread, what escapes a stage
// reaches the main thread, and a read that waits for a stalled standard
// input can be ended.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "frame_source.h"
#include "handoff.h"
#include "stage_thread.h"
#include "unique_fd.h"

namespace spindrift::render::test {
namespace {

constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};

// Time for another thread to reach its wait, so that a close which did not
// wake it would leave the test hanging (a close before the wait passes too).
void let_it_wait() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// For stages that do not fail.
StageFailure unused([] {});

TEST(Handoff, GivesItsItemsInOrderAndWaitsForRoom) {
    Handoff<int> handoff(2);
    std::vector<int> taken;
    {
        StageThread taker(unused, [&] {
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
        // It waits: the one place is taken.
        StageThread giver(unused, [&] { pushed = handoff.push(2); });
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
        StageThread taker(unused, [&] { item = handoff.pop(); });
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
    StageThread(unused, [&] { pthread_sigmask(SIG_SETMASK, nullptr, &inside); }).join();
    sigset_t after;
    pthread_sigmask(SIG_SETMASK, &saved, &after);
    for (int signal : kEnding) {
        EXPECT_EQ(sigismember(&inside, signal), 1) << signal;
        EXPECT_EQ(sigismember(&after, signal), 0) << signal;
    }
}

TEST(StageThread, WhatEscapesItsBodyStopsTheOthersAndReachesTheCaller) {
    Handoff<int> handoff(1);
    int stops = 0;
    StageFailure failure([&] {
        ++stops;
        handoff.close();
    });
    std::optional<int> item = 0;
    {
        StageThread taker(failure, [&] { item = handoff.pop(); });  // waits for what never comes
        let_it_wait();
        StageThread(failure, [] { throw std::bad_alloc(); }).join();
    }
    EXPECT_EQ(item, std::nullopt);
    EXPECT_EQ(stops, 1);
    EXPECT_THROW(failure.rethrow(), std::bad_alloc);
}

TEST(StageThread, TheFirstFailureIsTheOneKept) {
    int stops = 0;
    StageFailure failure([&] { ++stops; });
    EXPECT_NO_THROW(failure.rethrow());
    StageThread(failure, [] { throw std::runtime_error("first"); }).join();
    StageThread(failure, [] { throw std::bad_alloc(); }).join();
    EXPECT_EQ(stops, 1);
    try {
        failure.rethrow();
        ADD_FAILURE() << "nothing rethrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first");
    }
}

// A pipe whose write end the test holds: what is read from it waits until
// the test writes, or closes it.
struct Pipe {
    Pipe() {
        int ends[2];
        if (pipe(ends) != 0) throw std::runtime_error("no pipe");
        readEnd.reset(ends[0]);
        writeEnd.reset(ends[1]);
    }
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

// Waits until done() holds, calling meanwhile() every 10 ms, up to a bound
// that only a fault reaches; false then.
template <typename Done, typename Meanwhile>
bool comes(Done done, Meanwhile meanwhile) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) return false;
        meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

template <typename Done>
bool comes(Done done) {
    return comes(done, [] {});
}

TEST(StageThread, AnInterruptEndsTheSystemCallItWaitsIn) {
    Pipe stalled;
    std::atomic<bool> returned = false;
    ssize_t got = 0;
    int error = 0;
    StageThread reader(unused, [&] {
        char byte;
        got = read(stalled.readEnd.get(), &byte, 1);
        error = errno;
        returned = true;
    });
    // An interrupt before the read has begun is lost: it is sent until the
    // read returns, or the write end's close lets it go.
    EXPECT_TRUE(comes([&] { return returned.load(); }, [&] { reader.interrupt(); }));
    stalled.writeEnd.close();
    reader.join();
    EXPECT_EQ(got, -1);
    EXPECT_EQ(error, EINTR);
}

// Standard input of this process replaced for a scope.
class StandardInputFrom {
public:
    explicit StandardInputFrom(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
    ~StandardInputFrom() { dup2(saved_.get(), STDIN_FILENO); }
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;

private:
    UniqueFd saved_;
};

TEST(FileSource, AStalledStandardInputEndsEarlyWhenItsReaderIsInterrupted) {
    // libsndfile waits for as many frames as it is asked for: whole reads.
    constexpr size_t kRead = 256;
    constexpr size_t kSent = 4 * kRead;
    Pipe stalled;
    const std::string sent = au_stream(2, kSent);
    ASSERT_EQ(write(stalled.writeEnd.get(), sent.data(), sent.size()), ssize_t(sent.size()));
    const StandardInputFrom input(stalled.readEnd.get());
    FileSource source("-");

    std::atomic<size_t> read = 0;
    std::atomic<bool> ended = false;
    StageThread reader(unused, [&] {
        std::vector<float> stereo(2 * kRead);
        while (size_t got = source.read(stereo.data(), kRead)) read += got;
        ended = true;
    });
    EXPECT_TRUE(comes([&] { return read == kSent; })) << "what was sent is read as ever";
    let_it_wait();  // on to the read that waits for more
    EXPECT_FALSE(ended);

    source.end_early();
    reader.interrupt();
    EXPECT_TRUE(comes([&] { return ended.load(); })) << "the read went on waiting";
    stalled.writeEnd.close();  // lets a read that went on waiting go
    reader.join();
    EXPECT_EQ(read, kSent);
}

}  // namespace
}  // namespace spindrift::render::test
