// A file that appears under its name only when complete: it is written
// under a temporary name in the same directory and renamed on commit().
// Until then an existing file of that name is left as it was; a destroyed,
// uncommitted AtomicFile removes its temporary.
#pragma once

#include <string>

#include "unique_fd.h"

namespace spindrift::render {

class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);  // throws Failure(Exit::output)
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int fd() const { return fd_.get(); }
    const std::string& path() const { return path_; }
    // Has the kernel start writing what has been written so far, so that
    // commit() waits only for the rest.
    void start_writeback();
    void commit();  // flushes to disk, closes and renames; throws Failure(Exit::output)

private:
    [[noreturn]] void fail(const std::string& what) const;

    std::string path_;
    std::string temporary_;  // removed by the destructor until committed
    UniqueFd fd_;
};

}  // namespace spindrift::render
