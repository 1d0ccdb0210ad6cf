// The render tool's input path on arbitrary bytes: the file checks of
// FileSource (opening, format, channels, truncation), every frame through the
// finite-sample check and, at any rate but the module's, the resampler, as the
// renderer feeds the module. A refusal is a Failure that names the file as
// unsuitable input; a crash, a sanitizer report or any other exception is a
// finding.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"
#include "failure.h"
#include "frame_source.h"
#include "fuzz_target.h"
#include "resampler.h"

namespace {

using namespace spindrift::render;
using spindrift::fuzz::require;

// Enough to cross several of the source's read chunks, few enough to keep
// every input fast.
constexpr size_t kMaxFrames = 3 * 4096 + 1;
constexpr size_t kPullFrames = 4096;

// The file every input is written to: FileSource reads a path.
class ScratchFile {
public:
    ScratchFile() {
        const char* dir = std::getenv("TMPDIR");
        path_ =
            std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/spindrift-fuzz-XXXXXX";
        fd_ = mkstemp(path_.data());
        require(fd_ >= 0, "a scratch file can be created");
    }
    ~ScratchFile() {
        close(fd_);
        unlink(path_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    void hold(const uint8_t* data, size_t size) {
        require(ftruncate(fd_, 0) == 0, "the scratch file can be emptied");
        for (size_t done = 0; done < size;) {
            ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
            require(n > 0, "the scratch file can be written");
            done += size_t(n);
        }
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

void feed(FrameSource& source) {
    std::unique_ptr<Resampler> resampler;
    if (source.rate() != spindrift::kSampleRate) {
        resampler = std::make_unique<Resampler>(source.rate(), spindrift::kSampleRate);
    }
    std::vector<float> pulled(2 * kPullFrames);
    std::vector<float> resampled;
    for (size_t total = 0; total < kMaxFrames;) {
        const size_t got = source.read(pulled.data(), kPullFrames);
        require(got <= kPullFrames, "a read stays within what was asked");
        if (got == 0) break;
        total += got;
        if (resampler != nullptr) {
            resampled.clear();
            resampler->process(pulled.data(), got, resampled);
        }
    }
    if (resampler != nullptr) resampler->flush(resampled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFile file;
    file.hold(data, size);
    try {
        FileSource source(file.path());
        feed(source);
    } catch (const Failure& failure) {
        require(failure.code() == Exit::input, "a refused file is reported as unsuitable input");
        require(std::string(failure.what()).starts_with(file.path() + ": "),
                "a refusal names the file");
    }
    return 0;
}
