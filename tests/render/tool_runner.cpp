/*
 * Turns argument lists into child-process runs and reduces a directory to text that tests can
 * compare. The tool and the holder each start from a macro holding their command words, which one
 * splitter turns into an argv with the caller's arguments at the end. The same argv serves direct
 * runs and the quoted form for shell lines.
 */
#include "tool_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <sstream>
#include <stdexcept>

namespace spindrift::render::test {

namespace {

// A "|"-separated command, then args.
std::vector<std::string> command(const char* words, const std::vector<std::string>& args) {
    // Splitting at '|' alone keeps spaces inside a word: "a|b c" gives "a" and "b c". An empty
    // string gives no words.
    std::vector<std::string> argv;
    std::stringstream in(words);
    for (std::string word; std::getline(in, word, '|');) argv.push_back(word);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace

std::vector<std::string> tool_argv(const std::vector<std::string>& args) {
    return command(SPINDRIFT_TOOL_ARGV, args);
}

std::vector<std::string> holder_argv(const std::vector<std::string>& args) {
    return command(SPINDRIFT_HOLDER_ARGV, args);
}

ProcessResult run_tool(const std::vector<std::string>& args, const EnvOverrides& env) {
    return spindrift::test::run_process(tool_argv(args), env);
}

std::vector<std::string> in_dir(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const std::string& a : args) out.push_back(a.starts_with('@') ? dir.file(a.substr(1)) : a);
    return out;
}

Snapshot snapshot(const TempDir& dir) {
    Snapshot entries;
    for (const std::string& name : dir.entries()) {
        const std::string path = dir.file(name);
        struct stat st {};
        // lstat describes a symlink itself; stat would follow it and hide that the entry is a
        // link.
        lstat(path.c_str(), &st);
        std::string state = std::to_string(st.st_mode) + ":";
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // readlink adds no terminating zero, so the string is cut to the returned length; a
            // failure's -1 becomes an empty target.
            const ssize_t n = readlink(path.c_str(), target, sizeof target);
            state += std::string(target, size_t(std::max<ssize_t>(n, 0)));
        } else if (S_ISREG(st.st_mode)) {
            state += read_text(path);
        }
        entries[name] = state;
    }
    return entries;
}

std::string tool_shell_words() {
    std::string words;
    // The single quotes keep spaces and shell characters literal, provided that no word contains a
    // single quote itself.
    for (const std::string& word : tool_argv({}))
        words += (words.empty() ? "'" : " '") + word + "'";
    return words;
}

std::string sha256_of(const std::string& path) {
    const ProcessResult r = spindrift::test::run_process({"/usr/bin/sha256sum", path});
    if (r.exitCode != 0 || r.out.size() < 64)
        throw std::runtime_error("sha256sum failed on " + path);
    return r.out.substr(0, 64);
}

}  // namespace spindrift::render::test
