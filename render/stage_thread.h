// A thread that runs one stage of a render beside the main thread, joined
// when this goes (its owner first closes the handoffs it may wait on).
//
// It is started with SIGINT, SIGTERM and SIGHUP blocked and keeps them so:
// they always reach the main thread, whose SignalsHeld scopes then hold them
// back for the whole process while a temporary file and its removal are
// set up together.
//
// What escapes a stage's body (a failure it cannot hand on, std::bad_alloc
// from a handoff) would end the process through std::terminate, with no
// message and a named temporary left behind: it is kept in the render's
// StageFailure instead, for the main thread to report.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "removal_on_signal.h"

namespace spindrift::render {

// The first failure among the stage threads of one render. The first one
// also runs `stop` on its thread, which closes what the other stages wait
// on: none of them then waits for a stage that has gone.
class StageFailure {
public:
    explicit StageFailure(std::function<void()> stop) : stop_(std::move(stop)) {}
    StageFailure(const StageFailure&) = delete;
    StageFailure& operator=(const StageFailure&) = delete;

    void record(std::exception_ptr failure);
    // The first failure recorded, if there is one yet.
    void rethrow() const;

private:
    const std::function<void()> stop_;
    mutable std::mutex mutex_;
    std::exception_ptr first_;
};

class StageThread {
public:
    StageThread(StageFailure& failure, std::function<void()> body);
    ~StageThread() { join(); }
    StageThread(const StageThread&) = delete;
    StageThread& operator=(const StageThread&) = delete;

    // Waits for the body to return; what it wrote is then visible here.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

    // A system call the thread waits in returns, failing with EINTR; one it
    // has yet to reach is not affected.
    void interrupt();

private:
    std::thread thread_;
};

}  // namespace spindrift::render
