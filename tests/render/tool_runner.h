// Runs the render tool as a process, as a user would, and keeps what it said.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace spindrift::render::test {

// The tool's exit statuses.
constexpr int kOk = 0, kUsage = 1, kInput = 2, kOutput = 3, kEngine = 4;
// What a file holds that a run must leave as it was.
constexpr const char* kPrecious = "an earlier render\n";

using spindrift::test::EnvOverrides;
using spindrift::test::ProcessResult;
using spindrift::test::read_text;
using spindrift::test::run_shell;
using spindrift::test::TempDir;
using spindrift::test::write_text;

// args follow the tool's name; env entries are set for the tool alone.
ProcessResult run_tool(const std::vector<std::string>& args, const EnvOverrides& env = {});

// The tool's command as words for a /bin/sh line (run_shell), quoted.
std::string tool_shell_words();

// The command lines that start the tool and the temporary holder, args after them.
std::vector<std::string> tool_argv(const std::vector<std::string>& args);
std::vector<std::string> holder_argv(const std::vector<std::string>& args);

// Arguments with every "@NAME" made the path of NAME in dir.
std::vector<std::string> in_dir(const TempDir& dir, const std::vector<std::string>& args);

// Each entry of a directory as it stands: type, permissions and contents
// (a symlink's target), by name.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const TempDir& dir);

// The file's SHA-256, from coreutils' sha256sum.
std::string sha256_of(const std::string& path);

}  // namespace spindrift::render::test
