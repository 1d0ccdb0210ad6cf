#include "stage_thread.h"

#include <pthread.h>

#include <csignal>

namespace spindrift::render {

namespace {

// Ignored until interrupt() first installs its handler, as a render ends:
// until then one sent from outside changes nothing.
constexpr int kInterruptSignal = SIGURG;

void do_nothing(int) {}

// Without SA_RESTART the interrupted system call fails instead of resuming.
void install_interrupt_handler() {
    struct sigaction action {};
    action.sa_handler = do_nothing;
    sigemptyset(&action.sa_mask);
    sigaction(kInterruptSignal, &action, nullptr);
}

}  // namespace

void StageFailure::record(std::exception_ptr failure) {
    {
        std::lock_guard lock(mutex_);
        if (first_) return;
        first_ = std::move(failure);
    }
    stop_();
}

void StageFailure::rethrow() const {
    std::lock_guard lock(mutex_);
    if (first_) std::rethrow_exception(first_);
}

StageThread::StageThread(StageFailure& failure, std::function<void()> body) {
    SignalsHeld held;  // the new thread inherits the mask
    thread_ = std::thread([&failure, body = std::move(body)] {
        try {
            body();
        } catch (...) {
            failure.record(std::current_exception());
        }
    });
}

void StageThread::interrupt() {
    static std::once_flag installed;
    std::call_once(installed, install_interrupt_handler);
    if (thread_.joinable()) pthread_kill(thread_.native_handle(), kInterruptSignal);
}

}  // namespace spindrift::render
