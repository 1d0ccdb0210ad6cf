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
#include "pipe_output.h"
#include "sndfile_handle.h"

namespace spindrift::render {

struct OutputFormat {
    int sndfileFormat = 0;                    // container | sample encoding
    SampleFormat sample = SampleFormat::f32;  // f32 also for a lossy format's encoder
    bool streams = false;                     // libsndfile writes it to a pipe as it goes
};

// The format by `type` (an extension) when given, else by the path's
// extension; "-" is WAV unless `type` says otherwise. Without a requested
// sample format: float where the container holds it, else 24- or 16-bit.
// Throws Failure(Exit::usage) for an unknown extension or a sample format
// the container cannot hold (FLAC holds integers only).
OutputFormat output_format(const std::string& path, std::optional<SampleFormat> requested,
                           const std::string& type = {});

// Stereo frames written to an AtomicFile, or to standard output for "-",
// clipped to full scale for PCM.
// libsndfile writes straight through to the descriptor, so frames are
// gathered here first: a block then costs no system call of its own.
class OutputFile final : public FrameSink {
public:
    OutputFile(const std::string& path, OutputFormat format,
               int rate);  // throws Failure(Exit::output)

    void write(const float* stereo, size_t frames) override;
    void commit();
    int64_t clippedSamples() const { return clipped_; }

private:
    void flush();
    [[noreturn]] void fail(const std::string& what) const;

    static constexpr size_t kPendingFrames = 8192;

    int fd() const;

    std::string name_;
    std::optional<AtomicFile> file_;  // or, for "-":
    std::optional<PipeOutput> pipe_;
    SampleFormat sample_;
    bool floatWav_;          // its format chunk is extended on commit (wav_header.h)
    SndfileHandle sndfile_;  // on file_'s descriptor, which it leaves open
    int64_t clipped_ = 0;
    std::vector<float> pending_;   // stereo frames not yet handed to libsndfile
    std::vector<int16_t> shorts_;  // the pending frames in 16 bits, on their way out
};

}  // namespace spindrift::render
