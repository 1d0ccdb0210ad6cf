/*
 * Picks a libsndfile format for OUT and writes stereo float frames in it to a file or to standard
 * output. output_format resolves the extension and sample format before anything is opened, and
 * its result goes to the OutputFile constructor. From there write() gathers frames, flush() hands
 * them on in batches, and commit() finishes the header and the target. Calls to write() must come
 * before the single commit(), which also sends the last partial batch.
 */
#include "output_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "engine.h"
#include "extension.h"
#include "failure.h"
#include "wav_header.h"

namespace spindrift::render {

namespace {

// A container the tool writes, by file extension (compared in lower case).
// codec: the one encoding of a lossy format; 0 where --format chooses
// among what the container holds. streams: libsndfile writes it to a pipe
// as it goes, readably (the others hold their length in the header, and
// libsndfile's FLAC written to a pipe does not decode).
struct Container {
    const char* extension;
    int major;
    int codec;
    bool streams;
};

// The error for an unknown type lists the extensions in this order. Two extensions may share a
// container, as "aif" and "aiff" do, but each needs its own row because the lookup compares whole
// words.
constexpr std::array<Container, 20> kContainers = {{
    {"wav", SF_FORMAT_WAV, 0, false},
    {"aiff", SF_FORMAT_AIFF, 0, false},
    {"aif", SF_FORMAT_AIFF, 0, false},
    {"flac", SF_FORMAT_FLAC, 0, false},
    {"caf", SF_FORMAT_CAF, 0, false},
    {"w64", SF_FORMAT_W64, 0, false},
    {"rf64", SF_FORMAT_RF64, 0, false},
    {"au", SF_FORMAT_AU, 0, true},
    {"snd", SF_FORMAT_AU, 0, true},
    {"sf", SF_FORMAT_IRCAM, 0, false},
    {"paf", SF_FORMAT_PAF, 0, false},
    {"nist", SF_FORMAT_NIST, 0, false},
    {"sph", SF_FORMAT_NIST, 0, false},
    {"mat", SF_FORMAT_MAT5, 0, false},
    {"sd2", SF_FORMAT_SD2, 0, false},
    {"voc", SF_FORMAT_VOC, 0, false},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
    {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, true},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, true},
}};

// What OUT "-" is written as without --type.
constexpr const char* kPipeDefaultType = "wav";

int encoding_of(SampleFormat sample) {
    switch (sample) {
        case SampleFormat::f32:
            return SF_FORMAT_FLOAT;
        case SampleFormat::s24:
            return SF_FORMAT_PCM_24;
        case SampleFormat::s16:
            return SF_FORMAT_PCM_16;
    }
    // Not reached for the three enumerators; it gives the function a value on every path.
    return 0;
}

// Full scale of 16-bit PCM: -1.0 is -32768, and +1.0 clips to 32767.
constexpr double kS16Scale = 32768.0;

// Clamps before the cast, because converting a floating-point value outside the int16_t range is
// undefined. 0.5 becomes 16384 and -2.0 becomes -32768.
int16_t to_s16(float sample) {
    return int16_t(
        std::nearbyint(std::clamp(double(sample) * kS16Scale, -kS16Scale, kS16Scale - 1.0)));
}

}  // namespace

namespace {

// Asks the linked libsndfile instead of a table here, so the answer follows what that library
// supports. The probe is stereo, like the files OutputFile opens, but uses kSampleRate and not the
// rate of the later file.
bool writable(int format) {
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = format;
    return sf_format_check(&info) != 0;
}

std::string extensions() {
    std::string list;
    for (const Container& c : kContainers)
        list += std::string(list.empty() ? "." : ", .") + c.extension;
    return list;
}

// The container's words among f32, s24 and s16.
std::string sample_formats_of(const Container& container) {
    std::string words;
    for (SampleFormat sample : {SampleFormat::f32, SampleFormat::s24, SampleFormat::s16}) {
        if (writable(container.major | encoding_of(sample))) {
            words += std::string(words.empty() ? "" : " or ") + sample_format_word(sample);
        }
    }
    return words;
}

}  // namespace

OutputFormat output_format(const std::string& path, std::optional<SampleFormat> requested,
                           const std::string& type) {
    // An explicit type wins over the path, even for a path with an extension of its own; "-" has
    // none and falls back to WAV.
    const std::string ext = !type.empty() ? lower_case(type)
                            : path == "-" ? kPipeDefaultType
                                          : extension_of(path);
    // What messages blame: the --type word if one was given, otherwise the path.
    const std::string name = type.empty() ? path : "--type " + type;
    auto container = std::find_if(kContainers.begin(), kContainers.end(),
                                  [&](const Container& c) { return ext == c.extension; });
    if (container == kContainers.end()) {
        throw Failure(Exit::usage,
                      name + ": unknown output type '" + ext + "'; use " + extensions());
    }
    if (container->codec != 0) {
        if (requested) {
            throw Failure(Exit::usage, name + ": ." + ext +
                                           " has an encoding of its own; --format does not apply");
        }
        // Marked f32 because the encoder is fed floats; write() then counts no clipped samples for
        // it.
        return {container->major | container->codec, SampleFormat::f32, container->streams};
    }
    std::optional<SampleFormat> sample = requested;
    // Tries the formats from best to least and stops assigning once one fits. FLAC refuses f32 and
    // so gets s24. A requested format is already set, so the loop leaves it alone.
    for (SampleFormat best : {SampleFormat::f32, SampleFormat::s24, SampleFormat::s16}) {
        if (!sample && writable(container->major | encoding_of(best))) sample = best;
    }
    // Catches both a requested format the container can't hold and a container that takes none of
    // the three.
    if (!sample || !writable(container->major | encoding_of(*sample))) {
        throw Failure(Exit::usage, name + ": ." + ext + " holds " + sample_formats_of(*container) +
                                       ", not " +
                                       sample_format_word(requested.value_or(SampleFormat::f32)));
    }
    return {container->major | encoding_of(*sample), *sample, container->streams};
}

OutputFile::OutputFile(const std::string& path, OutputFormat format, int rate)
    : name_(path == "-" ? "standard output" : path),
      sample_(format.sample),
      floatWav_(format.sndfileFormat == (SF_FORMAT_WAV | SF_FORMAT_FLOAT)) {
    // Exactly one of pipe_ and file_ is set here and stays so; fd() relies on it.
    if (path == "-") {
        pipe_.emplace(format.streams);
    } else {
        file_.emplace(path);
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format.sndfileFormat;
    // SF_FALSE keeps libsndfile from closing the descriptor, which commit() still uses after
    // sf_close().
    sndfile_.reset(sf_open_fd(fd(), SFM_WRITE, &info, SF_FALSE));
    // With no handle to ask, sf_strerror(nullptr) reports why the open failed.
    if (!sndfile_) fail(std::string("cannot be written: ") + sf_strerror(nullptr));
    // Reproducible bytes: the peak chunk would carry the time of writing.
    sf_command(sndfile_.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Without this, floats beyond full scale could wrap around when converted to integers. It
    // matters for s24; s16 is clamped in to_s16.
    sf_command(sndfile_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    pending_.reserve(2 * kPendingFrames);
}

void OutputFile::write(const float* stereo, size_t frames) {
    if (sample_ != SampleFormat::f32) {
        // Counts samples, not frames, so a frame too loud in both channels adds 2. Exactly 1.0 is
        // not counted.
        clipped_ +=
            std::count_if(stereo, stereo + 2 * frames, [](float s) { return std::fabs(s) > 1.0f; });
    }
    pending_.insert(pending_.end(), stereo, stereo + 2 * frames);
    // Flushes at 8192 frames, or 16384 floats: blocks of 512 frames cause one flush in 16 calls. A
    // larger block is taken whole and goes out in one flush.
    if (pending_.size() >= 2 * kPendingFrames) flush();
}

// Also runs with nothing pending, from commit(); it then writes 0 frames, which matches the
// expected count.
void OutputFile::flush() {
    const size_t frames = pending_.size() / 2;
    sf_count_t written = 0;
    if (sample_ == SampleFormat::s16) {
        // Rounded here rather than by libsndfile, whose scaling differs between versions.
        shorts_.resize(pending_.size());
        std::transform(pending_.begin(), pending_.end(), shorts_.begin(), to_s16);
        written = sf_writef_short(sndfile_.get(), shorts_.data(), sf_count_t(frames));
    } else {
        written = sf_writef_float(sndfile_.get(), pending_.data(), sf_count_t(frames));
    }
    // A short count is treated as failure, with no retry. pending_ is cleared only past this
    // point.
    if (written != sf_count_t(frames))
        fail(std::string("write failed: ") + sf_strerror(sndfile_.get()));
    pending_.clear();
    if (file_) file_->start_writeback();
}

void OutputFile::commit() {
    flush();
    // release() gives up ownership first, so the handle is not closed a second time on
    // destruction. The error comes back as a number because the handle is gone by then.
    int error = sf_close(sndfile_.release());
    if (error != SF_ERR_NO_ERROR) fail(std::string("write failed: ") + sf_error_number(error));
    // Must follow sf_close(), which completes the header this call edits, and precede the target's
    // own commit.
    if (floatWav_ && !extend_float_format_chunk(fd()))
        fail(std::string("write failed: ") + std::strerror(errno));
    if (file_) file_->commit();
    if (pipe_) pipe_->commit();
}

int OutputFile::fd() const { return file_ ? file_->fd() : pipe_->fd(); }

void OutputFile::fail(const std::string& what) const {
    throw Failure(Exit::output, name_ + ": " + what);
}

}  // namespace spindrift::render
