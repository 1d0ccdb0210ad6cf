/*
 * Builds three candidate paths from the directory of the running executable and returns the first
 * that the process may read, so the order of the list is the order of preference.
 */
#include "module_path.h"

#include <unistd.h>

#include <array>
#include <climits>

#include "engine.h"
#include "failure.h"

namespace spindrift::render {

namespace {

// Set by the build: the module's places relative to the tool, installed (its
// directory) and in the build tree (the file).
constexpr const char* kInstalledModuleDir = SPINDRIFT_INSTALLED_MODULE_DIR;
constexpr const char* kBuildTreeModule = SPINDRIFT_BUILD_TREE_MODULE;

std::string tool_directory() {
    std::array<char, PATH_MAX> buffer{};
    // readlink() adds no terminator, so the string is built from the n bytes it reports. If the
    // link can't be read, the current directory stands in.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return ".";
    std::string path(buffer.data(), size_t(n));
    // For "/opt/bin/tool" this gives "/opt/bin"; for "/tool" it gives an empty string, which still
    // works because the candidates add their own "/".
    return path.substr(0, path.rfind('/'));
}

}  // namespace

std::string default_module_path() {
    const std::string dir = tool_directory();
    const std::array<std::string, 3> candidates = {
        dir + "/" + kModuleFile,
        dir + "/" + kInstalledModuleDir + "/" + kModuleFile,
        dir + "/" + kBuildTreeModule,
    };
    // Gathers the refused candidates, so the failure can name each place tried.
    std::string looked;
    for (const std::string& candidate : candidates) {
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
        looked += (looked.empty() ? "" : ", ") + candidate;
    }
    throw Failure(Exit::engine, std::string("cannot find ") + kModuleFile + " (looked at " +
                                    looked + "); give its path with --module PATH");
}

}  // namespace spindrift::render
