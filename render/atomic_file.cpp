#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "failure.h"

namespace spindrift::render {

namespace {

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions a newly created file gets under the process's umask.
mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
    if (path.empty() || path.back() == '/') fail("is not a file name");
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fail("is a directory");

    std::string pattern = directory_of(path) + "/." + base_name_of(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_.reset(mkstemp(name.data()));
    if (!fd_.valid()) fail(std::string("cannot be written: ") + std::strerror(errno));
    temporary_ = name.data();
    fchmod(fd_.get(), new_file_mode());
}

AtomicFile::~AtomicFile() {
    if (!temporary_.empty()) unlink(temporary_.c_str());
}

void AtomicFile::start_writeback() {
    // Only a hint: commit()'s fsync still decides, and reports any failure.
    sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void AtomicFile::commit() {
    bool synced = fsync(fd_.get()) == 0;
    int error = errno;
    if (fd_.close() != 0 && synced) {
        synced = false;
        error = errno;
    }
    if (!synced) fail(std::string("cannot be written: ") + std::strerror(error));
    if (rename(temporary_.c_str(), path_.c_str()) != 0) {
        fail(std::string("cannot be written: ") + std::strerror(errno));
    }
    temporary_.clear();
}

void AtomicFile::fail(const std::string& what) const {
    throw Failure(Exit::output, path_ + ": " + what);
}

}  // namespace spindrift::render
