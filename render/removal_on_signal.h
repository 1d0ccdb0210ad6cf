// Names that must not outlive the process: SIGINT, SIGTERM and SIGHUP
// remove every armed name, then end the process as the signal asks (a
// signal the process was started ignoring stays ignored).
#pragma once

#include <csignal>
#include <string>

namespace spindrift::render {

class RemovalOnSignal {
public:
    // The name is resolved in dirFd, which must stay open while armed.
    // Throws Failure(Exit::output) when too many names are armed at once.
    RemovalOnSignal(int dirFd, const std::string& name);
    ~RemovalOnSignal();
    RemovalOnSignal(const RemovalOnSignal&) = delete;
    RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;

private:
    int slot_;
};

// Those signals held back for a scope, so that a file and its
// RemovalOnSignal come and go together.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace spindrift::render
