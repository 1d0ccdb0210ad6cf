/*
 * Appends raw float frames to a temporary file, then reads them back from the start in chunks,
 * scaling each sample before passing it to another sink.
 */
#include "spill.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "failure.h"

namespace spindrift::render {

namespace {

constexpr size_t kReplayFrames = 8192;

}  // namespace

Spill::Spill() : file_(std::tmpfile()) {
    if (!file_) fail("cannot make a temporary file");
}

void Spill::write(const float* stereo, size_t frames) {
    if (std::fwrite(stereo, sizeof(float), 2 * frames, file_.get()) != 2 * frames)
        fail("cannot write");
}

void Spill::replay(FrameSink& to, double gain) {
    // C allows reading after writing on one stream only once it has been flushed or repositioned.
    if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0)
        fail("cannot read back");
    std::vector<float> chunk(2 * kReplayFrames);
    for (size_t got;
         (got = std::fread(chunk.data(), 2 * sizeof(float), kReplayFrames, file_.get())) > 0;) {
        for (size_t i = 0; i < 2 * got; ++i) chunk[i] = float(double(chunk[i]) * gain);
        to.write(chunk.data(), got);
    }
    // A zero count from fread means either end of file or an error, and only ferror tells them
    // apart.
    if (std::ferror(file_.get())) fail("cannot read back");
}

void Spill::fail(const char* what) const {
    throw Failure(Exit::output, std::string("the render's temporary file: ") + what + ": " +
                                    std::strerror(errno));
}

}  // namespace spindrift::render
