// Where Debian's LV2 tools look for bundles in these tests: a directory that
// holds our bundle and nothing else, whatever else the machine has installed.
#pragma once

#include <string>

#include "tests/support/process.h"

namespace spindrift::lv2::test {

using spindrift::test::ProcessResult;
using spindrift::test::run_shell;

// A fresh directory of this process, removed at exit.
const std::string& scratch_dir();

// An LV2 path with the build tree's bundle, and only that, in it.
const std::string& lv2_path();

// "LV2_PATH=... " to put in front of a tool's command line (in a sanitizer
// build with the sanitizer runtime preloaded).
std::string with_lv2_path();

}  // namespace spindrift::lv2::test
