// Runs a helper program from an argument vector: no shell, nothing parsed.
#pragma once

#include <string>
#include <vector>

namespace spindrift::render {

// Runs argv[0], found on PATH, in directory `cwd` and waits for it.
// Throws Failure(Exit::plot) when it is not on PATH, cannot be started or
// does not end with status 0.
void run_program(const std::vector<std::string>& argv, const std::string& cwd);

}  // namespace spindrift::render
