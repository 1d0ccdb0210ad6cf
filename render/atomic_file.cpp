/*
 * Resolves every name against one directory descriptor opened at construction, so the temporary
 * file and the final rename stay in the same directory. The constructor settles the permissions
 * and then opens the unnamed or the named form; commit() gives an unnamed file a temporary name,
 * so both forms end in the same rename. A non-empty temporaryName_ means there is a file for the
 * destructor to remove.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "failure.h"

namespace spindrift::render {

namespace {

// "out.wav" gives ".", "/out.wav" gives "/" and "a/b.wav" gives "a".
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
    // umask() can only be read by setting it, so the old mask is put straight back. A mask of 022
    // gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A hidden name of fixed length, so that any OUT name that fits the
// directory leaves room for it.
std::string temporary_name() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random{std::random_device{}()};
    // The upper bound is inclusive and sizeof counts the closing NUL: 63 - 2 = 61, the index of
    // the last letter.
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    std::string name = ".spindrift-";
    for (int i = 0; i < 8; ++i) name += kLetters[pick(random)];
    return name;
}

// Attempts at a fresh temporary name before giving up.
constexpr int kNameAttempts = 100;

std::string fd_link(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

AtomicFile::AtomicFile(const std::string& path, Temporary temporary)
    : path_(path), name_(base_name_of(path)) {
    if (path.empty() || path.back() == '/') fail("is not a file name");
    dir_.reset(open(directory_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir_.valid()) fail_errno(errno);
    struct stat st {};
    mode_t mode = new_file_mode();
    if (fstatat(dir_.get(), name_.c_str(), &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) fail("is a directory");
        if (S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
    }
    if (temporary == Temporary::named || !open_unnamed(mode)) open_named(mode);
}

AtomicFile::~AtomicFile() {
    if (!temporaryName_.empty()) unlinkat(dir_.get(), temporaryName_.c_str(), 0);
}

// False where the filesystem has no unnamed files or they could not be
// linked at the end.
bool AtomicFile::open_unnamed(mode_t mode) {
    fd_.reset(openat(dir_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!fd_.valid()) return false;
    struct stat st {};
    // link_unnamed() goes through this /proc link, so it is tried now, while falling back to a
    // named file is still possible.
    if (stat(fd_link(fd_.get()).c_str(), &st) != 0) {
        fd_.reset(-1);
        return false;
    }
    // openat() cut the mode by the umask; this restores the full bits, so a replaced 0666 file
    // stays 0666 under 022.
    fchmod(fd_.get(), mode);
    return true;
}

void AtomicFile::open_named(mode_t mode) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporary_name();
        // Spans both the creation and the registering of the name for removal.
        SignalsHeld held;
        fd_.reset(openat(dir_.get(), name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode));
        if (fd_.valid()) {
            take_temporary_name(name);
            fchmod(fd_.get(), mode);
            return;
        }
        if (errno != EEXIST) fail_errno(errno);
    }
    fail_errno(EEXIST);
}

void AtomicFile::link_unnamed() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporary_name();
        SignalsHeld held;
        // The /proc entry is a symbolic link; without AT_SYMLINK_FOLLOW the link itself would be
        // the source.
        int linked = linkat(AT_FDCWD, fd_link(fd_.get()).c_str(), dir_.get(), name.c_str(),
                            AT_SYMLINK_FOLLOW);
        // A taken name only needs another name; other errors get a second try straight from the
        // descriptor, whose errno then decides.
        if (linked != 0 && errno != EEXIST) {
            linked = linkat(fd_.get(), "", dir_.get(), name.c_str(), AT_EMPTY_PATH);
        }
        if (linked == 0) {
            take_temporary_name(name);
            return;
        }
        if (errno != EEXIST) fail_errno(errno);
    }
    fail_errno(EEXIST);
}

void AtomicFile::take_temporary_name(const std::string& name) {
    temporaryName_ = name;
    removal_.emplace(dir_.get(), name);
}

// Only a hint: where it fails, commit()'s fsync still does it all.
void AtomicFile::start_writeback() { sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE); }

void AtomicFile::commit() {
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file. Closing first too means that an error it reports still leaves the old file
    // in place.
    if (fsync(fd_.get()) != 0) fail_errno(errno);
    if (temporaryName_.empty()) link_unnamed();
    if (fd_.close() != 0) fail_errno(errno);
    SignalsHeld held;
    if (renameat(dir_.get(), temporaryName_.c_str(), dir_.get(), name_.c_str()) != 0)
        fail_errno(errno);
    // The temporary name is gone after the rename, so neither the destructor nor a signal has
    // anything left to remove.
    temporaryName_.clear();
    removal_.reset();
}

void AtomicFile::fail(const std::string& what) const {
    throw Failure(Exit::output, path_ + ": " + what);
}

void AtomicFile::fail_errno(int error) const {
    fail(std::string("cannot be written: ") + std::strerror(error));
}

}  // namespace spindrift::render
