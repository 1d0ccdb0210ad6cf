#include "output_guard.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "failure.h"

namespace spindrift::render {

namespace {

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // for a file yet to be made, in the directory given by device and inode
    bool operator==(const Identity&) const = default;
};

// An existing file through any symlinks; otherwise the directory it would
// be made in and its name there (a dangling symlink is replaced, not
// followed, when the file is written). None when not even the directory
// exists.
std::optional<Identity> identity_of(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return Identity{st.st_dev, st.st_ino, {}};
    const size_t slash = path.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    if (stat(dir.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino, path.substr(slash == std::string::npos ? 0 : slash + 1)};
}

struct Role {
    const char* what;
    const std::string& path;
};

// "-" is standard input or output, a stream and no file of that name.
bool is_stream(const Role& role) { return role.path == "-"; }

void refuse_same(const Role& written, const Role& other) {
    if (other.path.empty() || is_stream(written) || is_stream(other) ||
        !same_file(written.path, other.path))
        return;
    throw Failure(Exit::usage, written.path + ": " + written.what + " is the same file as " +
                                   other.what + " (" + other.path + "); refusing to overwrite it");
}

}  // namespace

bool same_file(const std::string& written, const std::string& read) {
    const std::optional<Identity> a = identity_of(written);
    return a && a == identity_of(read);
}

void refuse_overwrites(const Options& options) {
    const std::vector<Role> read = {
        {"the input", options.input},
        {"the automation file", options.automationFile},
        {"the module", options.modulePath},
    };
    const Role out{"OUT", options.output};
    const Role plot{"the --plot file", options.plotFile};
    for (const Role& r : read) refuse_same(out, r);
    if (options.plotFile.empty()) return;
    for (const Role& r : read) refuse_same(plot, r);
    refuse_same(plot, out);
}

}  // namespace spindrift::render
