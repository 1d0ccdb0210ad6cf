// Runs a program as a user would and keeps what it said. posix_spawn, not
// fork: a forked child hangs under qemu-user here.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace spindrift::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;    // stdout
    std::string err;    // stderr
};

// Entries set for the child alone, in place of the inherited ones.
using EnvOverrides = std::vector<std::pair<std::string, std::string>>;

// argv[0] is a full path; stdin is /dev/null. Throws when it cannot start.
ProcessResult run_process(const std::vector<std::string>& argv, const EnvOverrides& env = {});

// A /bin/sh command line, for globs and variable assignments in front.
ProcessResult run_shell(const std::string& command);

// A program left running (stdin, stdout and stderr on /dev/null) until it
// is waited for; killed and reaped if still running when its owner goes.
class RunningProcess {
public:
    explicit RunningProcess(const std::vector<std::string>& argv);  // throws when it cannot start
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    pid_t pid() const { return pid_; }
    int wait();  // the wait status

private:
    pid_t pid_ = -1;
};

}  // namespace spindrift::test
