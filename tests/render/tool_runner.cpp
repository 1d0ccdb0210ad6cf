#include "tool_runner.h"

#include <sstream>
#include <stdexcept>

namespace spindrift::render::test {

namespace {

// A "|"-separated command, then args.
std::vector<std::string> command(const char* words, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    std::stringstream in(words);
    for (std::string word; std::getline(in, word, '|');) argv.push_back(word);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

std::vector<std::string> tool_argv(const std::vector<std::string>& args) { return command(SPINDRIFT_TOOL_ARGV, args); }

std::vector<std::string> holder_argv(const std::vector<std::string>& args) {
    return command(SPINDRIFT_HOLDER_ARGV, args);
}

ProcessResult run_tool(const std::vector<std::string>& args, const EnvOverrides& env) {
    return spindrift::test::run_process(tool_argv(args), env);
}

std::string sha256_of(const std::string& path) {
    const ProcessResult r = spindrift::test::run_process({"/usr/bin/sha256sum", path});
    if (r.exitCode != 0 || r.out.size() < 64) throw std::runtime_error("sha256sum failed on " + path);
    return r.out.substr(0, 64);
}

}  // namespace spindrift::render::test
