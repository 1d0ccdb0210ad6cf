// Runs the render tool as a process, as a user would, and keeps what it said.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace spindrift::render::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;  // stdout
    std::string err;  // stderr
};

using EnvOverrides = std::vector<std::pair<std::string, std::string>>;

// args follow the tool's name; env entries are set for the tool alone.
ToolRun run_tool(const std::vector<std::string>& args, const EnvOverrides& env = {});

// The file's SHA-256, from coreutils' sha256sum.
std::string sha256_of(const std::string& path);

// A directory of its own for one test, removed with it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const;  // names in it, sorted

private:
    std::string path_;
};

std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);

}  // namespace spindrift::render::test
