// Runs the render tool as a process, as a user would, and keeps what it said.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace spindrift::render::test {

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

// The file's SHA-256, from coreutils' sha256sum.
std::string sha256_of(const std::string& path);

}  // namespace spindrift::render::test
