/*
 * Runs shell commands for the tests and returns exit status, stdout and stderr. Each call
 * redirects into its own numbered pair of files in one scratch directory, then reads both back.
 * That directory also holds the bundle link that LV2_PATH leads to, so both are made on first use.
 */
#include "tool_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace spindrift::lv2::test {

namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Scratch {
    std::string path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "spindrift-lv2-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern holds the real name only
        // after this call.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& scratch_dir() {
    static const Scratch scratch;
    return scratch.path;
}

ToolResult run_tool(const std::string& command) {
    static int count = 0;
    const std::string base = scratch_dir() + "/tool" + std::to_string(count++);
    const std::string line = command + " >" + base + ".out 2>" + base + ".err </dev/null";
    const int raw = std::system(line.c_str());
    // system() returns a wait status: on Linux exit code 3 arrives as 768, and WEXITSTATUS turns
    // it back into 3.
    const int status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return {status, slurp(base + ".out"), slurp(base + ".err")};
}

const std::string& lv2_path() {
    static const std::string path = [] {
        const fs::path dir = fs::path(scratch_dir()) / "lv2";
        fs::create_directories(dir);
        // Throws if the link exists already; the static initialiser runs this once per process.
        fs::create_directory_symlink(SPINDRIFT_LV2_BUNDLE, dir / "spindrift.lv2");
        return dir.string();
    }();
    return path;
}

std::string with_lv2_path() {
#if defined(SPINDRIFT_SANITIZER_RUNTIME)
    // Debian's hosts are built without the sanitizers; a sanitized plugin
    // loads only into a process whose first library is their runtime.
    return "LD_PRELOAD=" SPINDRIFT_SANITIZER_RUNTIME " LV2_PATH=" + lv2_path() + " ";
#else
    return "LV2_PATH=" + lv2_path() + " ";
#endif
}

}  // namespace spindrift::lv2::test
