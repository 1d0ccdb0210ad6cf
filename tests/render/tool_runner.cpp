#include "tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace spindrift::render::test {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> tool_command() {
    std::vector<std::string> argv;
    std::stringstream words(SPINDRIFT_TOOL_ARGV);
    for (std::string word; std::getline(words, word, '|');) argv.push_back(word);
    return argv;
}

// The process's environment with overrides in place.
std::vector<std::string> environment_with(const EnvOverrides& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                    [&](const auto& o) { return o.first == name; });
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Runs argv (argv[0] a full path) with stdout and stderr into files and
// returns its exit code. posix_spawn, not fork: a forked child hangs under
// qemu-user here.
int run(std::vector<std::string> argv, const EnvOverrides& overrides, const std::string& outFile,
        const std::string& errFile) {
    std::vector<std::string> env = environment_with(overrides);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ToolRun run_tool(const std::vector<std::string>& args, const EnvOverrides& env) {
    std::vector<std::string> argv = tool_command();
    argv.insert(argv.end(), args.begin(), args.end());
    TempDir logs;
    ToolRun result;
    result.exitCode = run(argv, env, logs.file("out"), logs.file("err"));
    result.out = read_text(logs.file("out"));
    result.err = read_text(logs.file("err"));
    return result;
}

std::string sha256_of(const std::string& path) {
    TempDir logs;
    int code = run({"/usr/bin/sha256sum", path}, {}, logs.file("out"), logs.file("err"));
    std::string line = read_text(logs.file("out"));
    if (code != 0 || line.size() < 64) throw std::runtime_error("sha256sum failed on " + path);
    return line.substr(0, 64);
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "spindrift-render-test.XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace spindrift::render::test
