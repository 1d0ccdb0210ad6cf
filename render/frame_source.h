// Where the audio comes from: a file, or a signal the tool makes itself.
// Every source hands out stereo frames, interleaved (left, right).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sndfile_handle.h"
#include "unique_fd.h"

namespace spindrift::render {

// Frames per read: what a FileSource reads from its file at a time, and so
// what its readers ask for.
constexpr size_t kReadFrames = 4096;

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int rate() const = 0;
    virtual std::optional<int64_t> frames() const = 0;  // nullopt: a stream of unknown length
    // Up to maxFrames frames into stereo; 0 at the end.
    virtual size_t read(float* stereo, size_t maxFrames) = 0;
    // From another thread, for a render that has failed: the stream ends
    // here. A read that starts after it finds the end at once; one already
    // waiting for a stalled stream goes on waiting until its thread is
    // interrupted (StageThread::interrupt). Nothing to do for a source
    // whose reads never wait.
    virtual void end_early() {}
};

// Frames held in memory, at the module's rate.
class BufferSource final : public FrameSource {
public:
    explicit BufferSource(std::vector<float> stereo) : stereo_(std::move(stereo)) {}
    int rate() const override;
    std::optional<int64_t> frames() const override { return int64_t(stereo_.size() / 2); }
    size_t read(float* stereo, size_t maxFrames) override;

private:
    std::vector<float> stereo_;
    size_t next_ = 0;  // frames handed out
};

// An audio file libsndfile reads, or "-" for standard input; mono or
// stereo, mono feeding both channels. Throws Failure(Exit::input) naming
// the file for a missing, unreadable, truncated or non-audio file, a sample
// rate outside 1 kHz..768 kHz, and a sample that is not finite as a float.
class FileSource final : public FrameSource {
public:
    explicit FileSource(const std::string& path);

    int rate() const override { return info_.samplerate; }
    std::optional<int64_t> frames() const override { return length_; }
    size_t read(float* stereo, size_t maxFrames) override;
    void end_early() override;

private:
    void open_file(const std::string& path);
    void open_stdin();
    [[noreturn]] void fail_to_open(const std::string& hint) const;
    [[noreturn]] void fail(const std::string& message) const;
    size_t read_chunk(size_t frames);  // into raw_, checked
    void check_read(sf_count_t got) const;
    template <typename Sample>
    void check_renderable(const Sample* samples, size_t frames) const;

    std::string path_;
    SF_INFO info_{};
    // What libsndfile reads for "-": a copy of standard input, for
    // end_early() to put an empty pipe in its place.
    UniqueFd stream_;
    SndfileHandle file_;
    std::optional<int64_t> length_;  // declared, where it can be trusted
    int64_t position_ = 0;           // frames read so far
    std::vector<float> raw_;         // one chunk in the file's own channel layout
    std::vector<double> doubles_;    // the same as read from a 64-bit float file; empty for others
};

// Present for a RIFF/RIFX/RF64 WAVE or AIFF file whose sample data chunk
// runs past the end of the file: what the header declares against what is
// there.
std::string truncation_of(const std::string& path);  // empty when whole

}  // namespace spindrift::render
