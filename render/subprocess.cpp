#include "subprocess.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "failure.h"

extern char** environ;

namespace spindrift::render {

namespace {

// The program's full path from PATH, or empty. Searched here rather than
// by posix_spawnp: under qemu-user a failed exec in the child does not reach
// the parent, so a missing program must be found missing beforehand.
std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "killed by signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

void run_program(const std::vector<std::string>& argv, const std::string& cwd) {
    const std::string& name = argv[0];
    const std::string program = find_on_path(name);
    if (program.empty()) {
        throw Failure(Exit::plot,
                      "cannot run " + name + ": not found on PATH (tools/setup installs it)");
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw Failure(Exit::plot, "cannot run " + name + ": " + std::strerror(error));

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw Failure(Exit::plot, name + " failed (" + describe(status) + ")");
    }
}

}  // namespace spindrift::render
