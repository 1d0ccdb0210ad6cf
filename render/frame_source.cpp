#include "frame_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "engine.h"
#include "failure.h"

namespace spindrift::render {

namespace {

// Frames per read from a file.
constexpr size_t kReadChunkFrames = 4096;

// What libsndfile reads from a pipe as it comes, checked one by one: others
// need to seek (FLAC, CAF) or misread their last frames (RF64).
constexpr std::array<int, 7> kPipeFormats = {SF_FORMAT_WAV,   SF_FORMAT_WAVEX, SF_FORMAT_AIFF, SF_FORMAT_AU,
                                             SF_FORMAT_IRCAM, SF_FORMAT_OGG,   SF_FORMAT_MPEG};

const char* channel_name(int channel) { return channel == 0 ? "left" : "right"; }

uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t be32(const unsigned char* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

// RIFF and IFF chunk layouts differ in their byte order and data chunk name.
struct ChunkLayout {
    const char* magic;
    const char* dataId;
    uint32_t (*size)(const unsigned char*);
};

}  // namespace

int BufferSource::rate() const { return kSampleRate; }

size_t BufferSource::read(float* stereo, size_t maxFrames) {
    size_t n = std::min(maxFrames, stereo_.size() / 2 - next_);
    std::copy_n(stereo_.begin() + 2 * next_, 2 * n, stereo);
    next_ += n;
    return n;
}

std::string truncation_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const uint64_t fileSize = uint64_t(in.tellg());
    auto bytes_at = [&](uint64_t at, unsigned char* out, size_t n) {
        in.seekg(std::streamoff(at));
        in.read(reinterpret_cast<char*>(out), std::streamsize(n));
        return in.gcount() == std::streamsize(n);
    };
    static const std::array<ChunkLayout, 2> kLayouts = {{{"RIFF", "data", le32}, {"FORM", "SSND", be32}}};
    unsigned char head[8];
    for (const ChunkLayout& layout : kLayouts) {
        in.clear();
        if (!bytes_at(0, head, 4) || std::memcmp(head, layout.magic, 4) != 0) continue;
        for (uint64_t at = 12; bytes_at(at, head, 8);) {
            uint64_t size = layout.size(head + 4);
            if (std::memcmp(head, layout.dataId, 4) == 0) {
                uint64_t present = fileSize - (at + 8);
                // 0xFFFFFFFF marks a stream written without its final length.
                if (size == 0xFFFFFFFFu || size <= present) return {};
                return "its " + std::string(layout.dataId) + " chunk declares " + std::to_string(size) +
                       " bytes but only " + std::to_string(present) + " are present";
            }
            at += 8 + size + (size & 1);
        }
    }
    return {};
}

FileSource::FileSource(const std::string& path) : path_(path == "-" ? "standard input" : path) {
    if (path == "-") {
        open_stdin();
    } else {
        open_file(path);
    }
    if (info_.channels > 2) {
        fail("has " + std::to_string(info_.channels) + " channels; only mono and stereo are supported");
    }
    raw_.resize(kReadChunkFrames * size_t(info_.channels));
}

void FileSource::open_file(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) fail("is a directory, not an audio file");
    // A named pipe or device has no length to check against; "-" is the way
    // to read a stream.
    if (!S_ISREG(st.st_mode)) fail("is not a regular file (give \"-\" to read standard input)");

    file_.reset(sf_open(path.c_str(), SFM_READ, &info_));
    if (!file_) fail_to_open("");
    if (std::string truncated = truncation_of(path); !truncated.empty()) {
        fail("is truncated: " + truncated);
    }
    length_ = info_.frames;
}

// A pipe ends where its stream ends: a length its header declares may be a
// writer's placeholder, so it is not held against it.
void FileSource::open_stdin() {
    struct stat st {};
    const bool pipe = fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode);
    const char* pipeFormats = "; from a pipe libsndfile reads WAV, AIFF, AU, IRCAM, Ogg and MP3: give others as a file";
    file_.reset(sf_open_fd(STDIN_FILENO, SFM_READ, &info_, SF_FALSE));
    if (!file_) fail_to_open(pipe ? pipeFormats : "");
    if (!pipe) {
        length_ = info_.frames;
        return;
    }
    const int major = info_.format & SF_FORMAT_TYPEMASK;
    if (std::find(kPipeFormats.begin(), kPipeFormats.end(), major) == kPipeFormats.end()) {
        fail(std::string("is in a format libsndfile misreads from a pipe") + pipeFormats);
    }
}

void FileSource::fail_to_open(const std::string& hint) const {
    if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT) fail("not an audio file libsndfile reads" + hint);
    fail(std::string("cannot be read: ") + sf_strerror(nullptr) + hint);
}

void FileSource::fail(const std::string& message) const {
    throw Failure(Exit::input, path_ + ": " + message);
}

void FileSource::check_finite(const float* samples, size_t frames) const {
    for (size_t i = 0; i < frames * size_t(info_.channels); ++i) {
        if (std::isfinite(samples[i])) continue;
        int channel = int(i % size_t(info_.channels));
        int64_t frame = position_ + int64_t(i / size_t(info_.channels));
        char where[160];
        std::snprintf(where, sizeof where, "channel %d (%s), frame %lld (%.6f s)", channel + 1,
                      info_.channels == 1 ? "mono" : channel_name(channel), static_cast<long long>(frame),
                      double(frame) / info_.samplerate);
        fail(std::string(std::isnan(samples[i]) ? "NaN" : "infinite") + " sample at " + where +
             "; refusing to render it");
    }
}

size_t FileSource::read(float* stereo, size_t maxFrames) {
    size_t want = std::min(maxFrames, kReadChunkFrames);
    sf_count_t got = sf_readf_float(file_.get(), raw_.data(), sf_count_t(want));
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
        fail("is damaged or truncated at frame " + std::to_string(position_) + ": " + sf_strerror(file_.get()));
    }
    if (got == 0 && length_ && position_ < *length_) {
        fail("is truncated: it declares " + std::to_string(*length_) + " frames but holds " +
             std::to_string(position_));
    }
    check_finite(raw_.data(), size_t(got));
    for (sf_count_t f = 0; f < got; ++f) {
        const float* in = &raw_[size_t(f) * size_t(info_.channels)];
        stereo[2 * f] = in[0];
        stereo[2 * f + 1] = in[info_.channels - 1];
    }
    position_ += got;
    return size_t(got);
}

}  // namespace spindrift::render
