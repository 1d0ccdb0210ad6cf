// A file that appears under its name only when complete, replacing any file
// of that name in one step and keeping that file's permissions. It is
// written as an unnamed file in the same directory (O_TMPFILE), which
// nothing can leave behind, and linked into place on commit(). Where the
// filesystem has no unnamed files, it is written under a hidden temporary
// name instead, which a destroyed, uncommitted AtomicFile and SIGINT,
// SIGTERM and SIGHUP remove. Until commit() an existing file of that name
// is left as it was.
#pragma once

#include <optional>
#include <string>

#include "removal_on_signal.h"
#include "unique_fd.h"

namespace spindrift::render {

enum class Temporary { unnamedWherePossible, named };

class AtomicFile {
public:
    // throws Failure(Exit::output)
    explicit AtomicFile(const std::string& path,
                        Temporary temporary = Temporary::unnamedWherePossible);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    int fd() const {
        return fd_.get();
    }  // open for reading too: a header may be read back and mended
    const std::string& path() const { return path_; }
    // Starts putting what has been written so far on disk, without waiting
    // for it: commit() then has that much less to wait for.
    void start_writeback();
    void commit();  // flushes to disk, closes and puts it in place; throws Failure(Exit::output)

private:
    bool open_unnamed(mode_t mode);
    void open_named(mode_t mode);
    void link_unnamed();
    void take_temporary_name(const std::string& name);
    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void fail_errno(int error) const;

    std::string path_;
    std::string name_;  // path_'s last component, in dir_
    UniqueFd dir_;
    UniqueFd fd_;
    std::string temporaryName_;  // in dir_, while the file has one: removed by the destructor
    std::optional<RemovalOnSignal> removal_;  // of temporaryName_
};

}  // namespace spindrift::render
