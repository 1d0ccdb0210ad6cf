/*
 * Gives the renderer a descriptor to write to: standard output itself, or a temporary file that
 * commit copies there. A held render reaches standard output only through commit, which must
 * follow the last write to fd().
 */
#include "pipe_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "failure.h"

namespace spindrift::render {

namespace {

constexpr size_t kCopyBytes = 1 << 16;

bool write_all(int fd, const char* bytes, size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd, bytes, n);
        if (done < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too, since retrying it could loop forever.
        if (done <= 0) return false;
        bytes += done;
        n -= size_t(done);
    }
    return true;
}

}  // namespace

PipeOutput::PipeOutput(bool streams) {
    if (streams) return;
    std::FILE* file = std::tmpfile();
    if (file == nullptr) fail("cannot make a temporary file");
    // fclose closes the stream's own descriptor; the duplicate keeps the file open, and with it
    // the data.
    held_.reset(dup(fileno(file)));
    std::fclose(file);
    if (!held_.valid()) fail("cannot make a temporary file");
}

int PipeOutput::fd() const { return held_.valid() ? held_.get() : STDOUT_FILENO; }

void PipeOutput::commit() {
    if (!held_.valid()) return;
    // Writing left the offset at the end of the render, so reading must start from the beginning
    // again.
    if (lseek(held_.get(), 0, SEEK_SET) != 0) fail("cannot read the render back");
    std::vector<char> chunk(kCopyBytes);
    for (;;) {
        ssize_t got = ::read(held_.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("cannot read the render back");
        if (got == 0) break;
        if (!write_all(STDOUT_FILENO, chunk.data(), size_t(got))) fail("write failed");
    }
}

void PipeOutput::fail(const char* what) const {
    throw Failure(Exit::output,
                  std::string("standard output: ") + what + ": " + std::strerror(errno));
}

}  // namespace spindrift::render
