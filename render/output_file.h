// The rendered file: container from OUT's extension, samples as asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "frame_sink.h"
#include "options.h"
#include "sndfile_handle.h"

namespace spindrift::render {

struct OutputFormat {
    int sndfileFormat = 0;  // container | sample encoding
    SampleFormat sample = SampleFormat::f32;
};

// Throws Failure(Exit::usage) for an unknown extension or a sample format
// the container cannot hold (FLAC holds integers only).
OutputFormat output_format(const std::string& path, std::optional<SampleFormat> requested);

// Stereo frames written to an AtomicFile, clipped to full scale for PCM.
// libsndfile writes straight through to the descriptor, so frames are
// gathered here first: a block then costs no system call of its own.
class OutputFile final : public FrameSink {
public:
    OutputFile(const std::string& path, OutputFormat format, int rate);  // throws Failure(Exit::output)

    void write(const float* stereo, size_t frames) override;
    void commit();
    int64_t clippedSamples() const { return clipped_; }

private:
    void flush();
    [[noreturn]] void fail(const std::string& what) const;

    static constexpr size_t kPendingFrames = 8192;

    AtomicFile file_;
    SampleFormat sample_;
    SndfileHandle sndfile_;  // on file_'s descriptor, which it leaves open
    int64_t clipped_ = 0;
    std::vector<float> pending_;   // stereo frames not yet handed to libsndfile
    std::vector<int16_t> shorts_;  // the pending frames in 16 bits, on their way out
};

}  // namespace spindrift::render
