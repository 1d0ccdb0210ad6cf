/*
 * Starts programs with posix_spawn, points their three standard descriptors elsewhere and collects
 * their wait status. run_process sends the output to files in a temporary directory, waits, then
 * reads them back; run_shell goes through it. RunningProcess shares the spawn step but leaves the
 * child going and holds its pid until wait() or the destructor reaps it.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "temp_dir.h"

extern char** environ;

namespace spindrift::test {

namespace {

// The process's environment with the overrides in place.
std::vector<std::string> environment_with(const EnvOverrides& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                          [&](const auto& o) { return o.first == name; });
        // An inherited entry that is overridden is dropped here, so the child does not see the
        // name twice with two values.
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
    return env;
}

// The result points into the strings' own buffers, so they must outlive it unchanged. The closing
// null marks the end of the array for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    void open(int fd, const std::string& path, int flags) {
        posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0644);
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Starts argv with the environment and the descriptors the actions give.
pid_t spawn(const std::vector<std::string>& argv, const EnvOverrides& overrides,
            const FileActions& actions) {
    if (argv.empty()) throw std::invalid_argument("run_process: no program");
    // Checked first: under qemu-user a failed exec shows only as exit code 127.
    if (access(argv[0].c_str(), X_OK) != 0) throw std::runtime_error("cannot run " + argv[0]);
    // Copied because posix_spawn takes pointers to non-const characters.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment_with(overrides);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argp[0], actions.get(), nullptr, argp.data(), envp.data());
    if (error != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) == -1) {
        // A signal handled here can interrupt the wait, which is then simply repeated.
        if (errno != EINTR) throw std::runtime_error("waitpid failed for " + std::to_string(pid));
    }
    return status;
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const EnvOverrides& overrides) {
    const TempDir logs;
    FileActions actions;
    actions.open(0, "/dev/null", O_RDONLY);
    // Files, unlike pipes, let the child write any amount without blocking while nobody reads.
    actions.open(1, logs.file("out"), O_WRONLY | O_CREAT | O_TRUNC);
    actions.open(2, logs.file("err"), O_WRONLY | O_CREAT | O_TRUNC);
    const int status = wait_for(spawn(argv, overrides, actions));
    // "exit 3" gives 3, while death by a signal gives -1. Both files are read before logs goes out
    // of scope and removes them.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(logs.file("out")),
            read_text(logs.file("err"))};
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv) {
    FileActions actions;
    actions.open(0, "/dev/null", O_RDONLY);
    actions.open(1, "/dev/null", O_WRONLY);
    actions.open(2, "/dev/null", O_WRONLY);
    pid_ = spawn(argv, {}, actions);
}

RunningProcess::~RunningProcess() {
    if (pid_ < 0) return;
    // A child that has already exited stays a zombie until reaped, so the pid still belongs to it
    // here.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

int RunningProcess::wait() {
    const int status = wait_for(pid_);
    // Once reaped, the pid may be given to another process; clearing it keeps the destructor from
    // killing that one.
    pid_ = -1;
    return status;
}

ProcessResult run_shell(const std::string& command) {
    return run_process({"/bin/sh", "-c", command});
}

}  // namespace spindrift::test
