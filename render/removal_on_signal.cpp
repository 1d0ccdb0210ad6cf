#include "removal_on_signal.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "failure.h"

namespace spindrift::render {

namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// What the handler reads: only lock-free atomics and plain data that is
// complete before its slot is marked armed.
struct Slot {
    std::atomic<bool> armed{false};
    std::atomic<bool> taken{false};
    int dirFd = -1;
    char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free);

// More than the tool ever has in place at once (the output, its plot).
std::array<Slot, 4> slots;

void remove_armed(int signal) {
    for (Slot& slot : slots) {
        if (slot.armed.load()) unlinkat(slot.dirFd, slot.name, 0);
    }
    // SA_RESETHAND has restored the default action; it acts once this
    // handler returns and the signal is no longer blocked.
    raise(signal);
}

void install_handlers() {
    for (int signal : kSignals) {
        struct sigaction previous {};
        sigaction(signal, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = remove_armed;
        sigemptyset(&action.sa_mask);
        for (int other : kSignals) sigaddset(&action.sa_mask, other);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

RemovalOnSignal::RemovalOnSignal(int dirFd, const std::string& name) : slot_(-1) {
    static std::once_flag installed;
    std::call_once(installed, install_handlers);
    if (name.size() > NAME_MAX) throw Failure(Exit::output, name + ": name too long");
    for (size_t i = 0; i < slots.size() && slot_ < 0; ++i) {
        if (!slots[i].taken.exchange(true)) slot_ = int(i);
    }
    if (slot_ < 0) throw Failure(Exit::output, name + ": too many temporary files at once");
    Slot& slot = slots[size_t(slot_)];
    slot.dirFd = dirFd;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.armed.store(true);
}

RemovalOnSignal::~RemovalOnSignal() {
    Slot& slot = slots[size_t(slot_)];
    slot.armed.store(false);
    slot.taken.store(false);
}

SignalsHeld::SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace spindrift::render
