#include "output_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "failure.h"

namespace spindrift::render {

namespace {

struct Container {
    const char* extension;
    int major;
    bool holdsFloat;
};

// The containers the tool writes, by file extension (compared in lower case).
constexpr std::array<Container, 4> kContainers = {{
    {"wav", SF_FORMAT_WAV, true},
    {"flac", SF_FORMAT_FLAC, false},
    {"aiff", SF_FORMAT_AIFF, true},
    {"aif", SF_FORMAT_AIFF, true},
}};

std::string extension_of(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

int encoding_of(SampleFormat sample) {
    switch (sample) {
    case SampleFormat::f32: return SF_FORMAT_FLOAT;
    case SampleFormat::s24: return SF_FORMAT_PCM_24;
    case SampleFormat::s16: return SF_FORMAT_PCM_16;
    }
    return 0;
}

// Full scale of 16-bit PCM: -1.0 is -32768, and +1.0 clips to 32767.
constexpr double kS16Scale = 32768.0;

int16_t to_s16(float sample) {
    return int16_t(std::nearbyint(std::clamp(double(sample) * kS16Scale, -kS16Scale, kS16Scale - 1.0)));
}

}  // namespace

OutputFormat output_format(const std::string& path, std::optional<SampleFormat> requested) {
    std::string ext = extension_of(path);
    auto container = std::find_if(kContainers.begin(), kContainers.end(),
                                   [&](const Container& c) { return ext == c.extension; });
    if (container == kContainers.end()) {
        throw Failure(Exit::usage, path + ": unknown output type '" + ext + "'; use .wav, .flac or .aiff");
    }
    SampleFormat sample = requested.value_or(container->holdsFloat ? SampleFormat::f32 : SampleFormat::s24);
    if (sample == SampleFormat::f32 && !container->holdsFloat) {
        throw Failure(Exit::usage, path + ": FLAC holds PCM only; use --format s24 or s16, or a .wav OUT");
    }
    return {container->major | encoding_of(sample), sample};
}

OutputFile::OutputFile(const std::string& path, OutputFormat format, int rate)
    : file_(path), sample_(format.sample) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format.sndfileFormat;
    sndfile_.reset(sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_FALSE));
    if (!sndfile_) fail(std::string("cannot be written: ") + sf_strerror(nullptr));
    // Reproducible bytes: the peak chunk would carry the time of writing.
    sf_command(sndfile_.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_command(sndfile_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    pending_.reserve(2 * kPendingFrames);
}

void OutputFile::write(const float* stereo, size_t frames) {
    if (sample_ != SampleFormat::f32) {
        clipped_ += std::count_if(stereo, stereo + 2 * frames, [](float s) { return std::fabs(s) > 1.0f; });
    }
    pending_.insert(pending_.end(), stereo, stereo + 2 * frames);
    if (pending_.size() >= 2 * kPendingFrames) flush();
}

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
    if (written != sf_count_t(frames)) fail(std::string("write failed: ") + sf_strerror(sndfile_.get()));
    pending_.clear();
}

void OutputFile::commit() {
    flush();
    int error = sf_close(sndfile_.release());
    if (error != SF_ERR_NO_ERROR) fail(std::string("write failed: ") + sf_error_number(error));
    file_.commit();
}

void OutputFile::fail(const std::string& what) const {
    throw Failure(Exit::output, file_.path() + ": " + what);
}

}  // namespace spindrift::render
