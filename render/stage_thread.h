// A thread that runs one stage of a render beside the main thread, joined
// when this goes (its owner first closes the handoffs it may wait on).
//
// It is started with SIGINT, SIGTERM and SIGHUP blocked and keeps them so:
// they always reach the main thread, whose SignalsHeld scopes then hold them
// back for the whole process while a temporary file and its removal are
// set up together.
#pragma once

#include <functional>
#include <thread>
#include <utility>

#include "removal_on_signal.h"

namespace spindrift::render {

class StageThread {
public:
    explicit StageThread(std::function<void()> body) {
        SignalsHeld held;  // the new thread inherits the mask
        thread_ = std::thread(std::move(body));
    }
    ~StageThread() { join(); }
    StageThread(const StageThread&) = delete;
    StageThread& operator=(const StageThread&) = delete;

    // Waits for the body to return; what it wrote is then visible here.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

}  // namespace spindrift::render
