/*
 * Runs an external program in a chosen directory, waits for it to end, and throws a Failure with
 * Exit::plot unless it exits with status 0. The child reports over a close-on-exec pipe: an errno
 * on it means the program never started, while end of file leaves the verdict to the exit status.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "failure.h"

namespace spindrift::render {

namespace {

// In the child: only async-signal-safe calls. A failure to start is sent
// back through the pipe as errno, which close-on-exec closes on success.
[[noreturn]] void exec_child(char* const* argv, const char* cwd, int report) {
    int error = 0;
    if (chdir(cwd) == 0) {
        execvp(argv[0], argv);
    }
    // execvp returns only on failure, so this errno comes from it or from chdir.
    error = errno;
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
}

}  // namespace

void run_program(const std::vector<std::string>& argv, const std::string& cwd) {
    // Built before the fork, since allocating in the child is not async-signal-safe. The pointers
    // borrow argv's strings.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) throw Failure(Exit::plot, std::string("pipe: ") + std::strerror(errno));
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        throw Failure(Exit::plot, std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) exec_child(args.data(), cwd.c_str(), report[1]);

    // While the parent held this write end, read would never see end of file.
    close(report[1]);
    int error = 0;
    ssize_t got = read(report[0], &error, sizeof error);
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the status, or a failed start would show up as exit status 127.
    if (got == ssize_t(sizeof error)) {
        throw Failure(Exit::plot, "cannot run " + argv[0] + ": " + std::strerror(error) +
                                      (error == ENOENT ? " (is it installed? tools/setup installs it)" : ""));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw Failure(Exit::plot, argv[0] + " failed (" +
                                      (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                         : std::string("killed by a signal")) +
                                      ")");
    }
}

}  // namespace spindrift::render
