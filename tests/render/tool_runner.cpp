#include "tool_runner.h"

#include <sstream>
#include <stdexcept>

namespace spindrift::render::test {

namespace {

std::vector<std::string> tool_command() {
    std::vector<std::string> argv;
    std::stringstream words(SPINDRIFT_TOOL_ARGV);
    for (std::string word; std::getline(words, word, '|');) argv.push_back(word);
    return argv;
}

}  // namespace

ProcessResult run_tool(const std::vector<std::string>& args, const EnvOverrides& env) {
    std::vector<std::string> argv = tool_command();
    argv.insert(argv.end(), args.begin(), args.end());
    return spindrift::test::run_process(argv, env);
}

std::string tool_shell_words() {
    std::string words;
    for (const std::string& word : tool_command()) words += (words.empty() ? "'" : " '") + word + "'";
    return words;
}

std::string sha256_of(const std::string& path) {
    const ProcessResult r = spindrift::test::run_process({"/usr/bin/sha256sum", path});
    if (r.exitCode != 0 || r.out.size() < 64) throw std::runtime_error("sha256sum failed on " + path);
    return r.out.substr(0, 64);
}

}  // namespace spindrift::render::test
