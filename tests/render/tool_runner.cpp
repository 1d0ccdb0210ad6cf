#include "tool_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace spindrift::render::test {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> tool_command() {
    std::vector<std::string> argv;
    std::stringstream words(SPINDRIFT_TOOL_ARGV);
    for (std::string word; std::getline(words, word, '|');) argv.push_back(word);
    return argv;
}

// Runs argv with stdout and stderr into files of dir; returns the exit code.
int run(const std::vector<std::string>& argv, const EnvOverrides& env, const std::string& outFile,
        const std::string& errFile) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        execv(args[0], args.data());
        _exit(126);
    }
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
