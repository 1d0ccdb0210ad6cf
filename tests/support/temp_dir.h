// Scratch files for tests: a directory of their own, removed with its owner.
#pragma once

#include <string>
#include <vector>

namespace spindrift::test {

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

// The whole file; empty when it cannot be read.
std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);

}  // namespace spindrift::test
