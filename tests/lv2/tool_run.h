// Runs Debian's LV2 tools (and our own programs) the way a user would, with
// LV2_PATH pointing at a directory that holds only our bundle.
#pragma once

#include <string>

namespace spindrift::lv2::test {

struct ToolResult {
    int status;  // exit status, -1 when the command did not exit normally
    std::string out;
    std::string err;
};

// Runs a shell command line; stdout and stderr are captured apart.
ToolResult run_tool(const std::string& command);

// A fresh directory of this process, removed at exit.
const std::string& scratch_dir();

// An LV2 path with the build tree's bundle, and only that, in it.
const std::string& lv2_path();

// "LV2_PATH=... " to put in front of a tool's command line (in a sanitizer
// build with the sanitizer runtime preloaded).
std::string with_lv2_path();

}  // namespace spindrift::lv2::test
