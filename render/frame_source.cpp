#include "frame_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "byte_order.h"
#include "engine.h"
#include "failure.h"

namespace spindrift::render {

namespace {

// What libsndfile reads from a pipe as it comes, checked one by one: others
// need to seek (FLAC, CAF) or misread their last frames (RF64).
constexpr std::array<int, 7> kPipeFormats = {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_AIFF,
                                             SF_FORMAT_AU,  SF_FORMAT_IRCAM, SF_FORMAT_OGG,
                                             SF_FORMAT_MPEG};

const char* channel_name(int channel) { return channel == 0 ? "left" : "right"; }

// RIFF and IFF chunk layouts differ in their byte order and data chunk name.
struct ChunkLayout {
    const char* magic;
    const char* dataId;
    uint32_t (*size)(const unsigned char*);
};

// RIFF (and big-endian RIFX), RF64 and AIFF/AIFC.
constexpr std::array<ChunkLayout, 4> kLayouts = {{{"RIFF", "data", le32},
                                                  {"RIFX", "data", be32},
                                                  {"RF64", "data", le32},
                                                  {"FORM", "SSND", be32}}};

// A 32-bit size of all ones: in RIFF a stream written without its final
// length, in RF64 a size given by the ds64 chunk.
constexpr uint32_t kSizeElsewhere = 0xFFFFFFFFu;

// Sample rates the tool renders: the resampler's reach, and more than any
// recording uses.
constexpr int kLowestRate = 1000;
constexpr int kHighestRate = 768000;
constexpr const char* kZeroRate = "is damaged: its header gives a sample rate of 0 Hz";

}  // namespace

int BufferSource::rate() const { return kSampleRate; }

size_t BufferSource::read(float* stereo, size_t maxFrames) {
    size_t n = std::min(maxFrames, stereo_.size() / 2 - next_);
    std::copy_n(stereo_.begin() + 2 * next_, 2 * n, stereo);
    next_ += n;
    return n;
}

namespace {

struct Chunk {
    uint64_t body;  // where its contents start
    uint64_t size;  // as its header gives it
};

// The chunks of a RIFF, RIFX or RF64 WAVE file or an AIFF file, read from
// the header.
class ChunkedFile {
public:
    explicit ChunkedFile(const std::string& path) : in_(path, std::ios::binary | std::ios::ate) {
        size_ = uint64_t(in_.tellg());
        unsigned char magic[4];
        for (const ChunkLayout& layout : kLayouts) {
            if (bytes_at(0, magic, 4) && std::memcmp(magic, layout.magic, 4) == 0)
                layout_ = &layout;
        }
    }
    const ChunkLayout* layout() const { return layout_; }  // null for any other file
    uint64_t size() const { return size_; }

    // The first chunk of that id; RF64's data chunk with the size from ds64.
    std::optional<Chunk> find(const char* id) {
        if (layout_ == nullptr) return std::nullopt;
        std::optional<uint64_t> ds64DataSize;
        unsigned char head[8];
        for (uint64_t at = 12; bytes_at(at, head, 8);) {
            Chunk chunk{at + 8, layout_->size(head + 4)};
            if (std::memcmp(head, "ds64", 4) == 0) {
                // The RIFF size (8 bytes), then the data chunk's size.
                unsigned char dataSize[8];
                if (bytes_at(chunk.body + 8, dataSize, 8)) ds64DataSize = le64(dataSize);
            }
            if (std::memcmp(head, id, 4) == 0) {
                if (chunk.size == kSizeElsewhere && ds64DataSize &&
                    std::strcmp(id, layout_->dataId) == 0) {
                    chunk.size = *ds64DataSize;
                }
                return chunk;
            }
            at = chunk.body + chunk.size + (chunk.size & 1);
        }
        return std::nullopt;
    }

    bool bytes_at(uint64_t at, unsigned char* out, size_t n) {
        in_.clear();
        in_.seekg(std::streamoff(at));
        in_.read(reinterpret_cast<char*>(out), std::streamsize(n));
        return in_.gcount() == std::streamsize(n);
    }

private:
    std::ifstream in_;
    uint64_t size_ = 0;
    const ChunkLayout* layout_ = nullptr;
};

// Whether the header gives a sample rate of 0, which libsndfile refuses
// only as an incomplete header: WAVE's fmt chunk holds it as an integer
// after the format tag and channel count, AIFF's COMM chunk as an 80-bit
// float after the channels, frames and sample size.
bool declares_zero_rate(const std::string& path) {
    ChunkedFile file(path);
    if (file.layout() == nullptr) return false;
    const bool aiff = std::strcmp(file.layout()->dataId, "SSND") == 0;
    const std::optional<Chunk> chunk = file.find(aiff ? "COMM" : "fmt ");
    unsigned char rate[10];
    if (!chunk || !file.bytes_at(chunk->body + (aiff ? 8 : 4), rate, aiff ? 10 : 4)) return false;
    if (!aiff) return file.layout()->size(rate) == 0;
    return std::all_of(rate + 2, rate + 10,
                       [](unsigned char b) { return b == 0; });  // a zero mantissa
}

}  // namespace

namespace {

// Sony Wave64: chunks named by 16-byte GUIDs, each followed by a 64-bit
// size that counts its own 24-byte header, and aligned to 8 bytes.
constexpr unsigned char kW64Riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                        0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr unsigned char kW64Data[16] = {'d',  'a',  't',  'a',  0xF3, 0xAC, 0xD3, 0x11,
                                        0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr uint64_t kW64ChunkHeader = 24;
constexpr uint64_t kW64FirstChunk = 40;  // after the riff GUID, its size and the wave GUID

std::string w64_truncation(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const uint64_t fileSize = uint64_t(in.tellg());
    auto read_at = [&](uint64_t at, unsigned char* out, size_t n) {
        in.clear();
        in.seekg(std::streamoff(at));
        in.read(reinterpret_cast<char*>(out), std::streamsize(n));
        return in.gcount() == std::streamsize(n);
    };
    unsigned char head[kW64ChunkHeader];
    if (!read_at(0, head, 16) || std::memcmp(head, kW64Riff, 16) != 0) return {};
    for (uint64_t at = kW64FirstChunk; read_at(at, head, kW64ChunkHeader);) {
        const uint64_t size = le64(head + 16);
        if (size < kW64ChunkHeader) return {};  // damaged: libsndfile's own checks speak for it
        if (std::memcmp(head, kW64Data, 16) == 0) {
            const uint64_t declared = size - kW64ChunkHeader;
            const uint64_t present = fileSize - std::min(fileSize, at + kW64ChunkHeader);
            if (declared <= present) return {};
            return "its data chunk declares " + std::to_string(declared) + " bytes but only " +
                   std::to_string(present) + " are present";
        }
        if (size > fileSize - at) return {};  // no data chunk within the file
        at += (size + 7) & ~uint64_t(7);
    }
    return {};
}

}  // namespace

std::string truncation_of(const std::string& path) {
    if (std::string w64 = w64_truncation(path); !w64.empty()) return w64;
    ChunkedFile file(path);
    if (file.layout() == nullptr) return {};
    const std::optional<Chunk> data = file.find(file.layout()->dataId);
    // A size of all ones left: a stream written without its final length.
    if (!data || data->size == kSizeElsewhere) return {};
    const uint64_t present = file.size() - std::min(file.size(), data->body);
    if (data->size <= present) return {};
    return "its " + std::string(file.layout()->dataId) + " chunk declares " +
           std::to_string(data->size) + " bytes but only " + std::to_string(present) +
           " are present";
}

FileSource::FileSource(const std::string& path) : path_(path == "-" ? "standard input" : path) {
    if (path == "-") {
        open_stdin();
    } else {
        open_file(path);
    }
    if (info_.channels > 2) {
        fail("has " + std::to_string(info_.channels) +
             " channels; only mono and stereo are supported");
    }
    if (info_.samplerate == 0) fail(kZeroRate);
    if (info_.samplerate < kLowestRate || info_.samplerate > kHighestRate) {
        fail("has a sample rate of " + std::to_string(info_.samplerate) +
             " Hz; the tool renders rates from 1 kHz to 768 kHz");
    }
    raw_.resize(kReadFrames * size_t(info_.channels));
    // Read as they are, so that a value beyond the float range is told from an infinite one.
    if ((info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE) doubles_.resize(raw_.size());
}

void FileSource::open_file(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) fail("is a directory, not an audio file");
    // A named pipe or device has no length to check against; "-" is the way
    // to read a stream.
    if (!S_ISREG(st.st_mode)) fail("is not a regular file (give \"-\" to read standard input)");

    file_.reset(sf_open(path.c_str(), SFM_READ, &info_));
    if (!file_) {
        if (sf_error(nullptr) != SF_ERR_UNRECOGNISED_FORMAT && declares_zero_rate(path))
            fail(kZeroRate);
        fail_to_open("");
    }
    if (std::string truncated = truncation_of(path); !truncated.empty()) {
        fail("is truncated: " + truncated);
    }
    length_ = info_.frames;
}

// A pipe ends where its stream ends: a length its header declares may be a
// writer's placeholder, so it is not held against it.
void FileSource::open_stdin() {
    stream_.reset(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!stream_.valid()) fail(std::string("cannot be read: ") + std::strerror(errno));
    struct stat st {};
    const bool pipe = fstat(stream_.get(), &st) != 0 || !S_ISREG(st.st_mode);
    const char* pipeFormats =
        "; from a pipe libsndfile reads WAV, AIFF, AU, IRCAM, Ogg and MP3: give others as a file";
    file_.reset(sf_open_fd(stream_.get(), SFM_READ, &info_, SF_FALSE));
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
    if (sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
        fail("not an audio file libsndfile reads" + hint);
    fail(std::string("cannot be read: ") + sf_strerror(nullptr) + hint);
}

void FileSource::fail(const std::string& message) const {
    throw Failure(Exit::input, path_ + ": " + message);
}

namespace {

// Why a sample cannot be rendered, or null. Floats widen exactly, so one
// test serves both.
const char* unrenderable(double sample) {
    if (std::isnan(sample)) return "NaN sample";
    if (std::isinf(sample)) return "infinite sample";
    if (!std::isfinite(float(sample))) return "sample out of the float range";
    return nullptr;
}

}  // namespace

template <typename Sample>
void FileSource::check_renderable(const Sample* samples, size_t frames) const {
    for (size_t i = 0; i < frames * size_t(info_.channels); ++i) {
        const char* problem = unrenderable(samples[i]);
        if (problem == nullptr) continue;
        int channel = int(i % size_t(info_.channels));
        int64_t frame = position_ + int64_t(i / size_t(info_.channels));
        char where[160];
        std::snprintf(where, sizeof where, "channel %d (%s), frame %lld (%.6f s)", channel + 1,
                      info_.channels == 1 ? "mono" : channel_name(channel),
                      static_cast<long long>(frame), double(frame) / info_.samplerate);
        fail(std::string(problem) + " at " + where + "; refusing to render it");
    }
}

size_t FileSource::read_chunk(size_t frames) {
    if (doubles_.empty()) {
        sf_count_t got = sf_readf_float(file_.get(), raw_.data(), sf_count_t(frames));
        check_read(got);
        check_renderable(raw_.data(), size_t(got));
        return size_t(got);
    }
    sf_count_t got = sf_readf_double(file_.get(), doubles_.data(), sf_count_t(frames));
    check_read(got);
    check_renderable(doubles_.data(), size_t(got));
    std::transform(doubles_.begin(), doubles_.begin() + got * info_.channels, raw_.begin(),
                   [](double d) { return float(d); });
    return size_t(got);
}

void FileSource::check_read(sf_count_t got) const {
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR) {
        fail("is damaged or truncated at frame " + std::to_string(position_) + ": " +
             sf_strerror(file_.get()));
    }
    if (got == 0 && length_ && position_ < *length_) {
        fail("is truncated: it declares " + std::to_string(*length_) + " frames but holds " +
             std::to_string(position_));
    }
}

// libsndfile reads the descriptor again after an interrupted read: once it
// is an empty pipe with no writer, that read finds the end. A named file
// is regular, and its reads never wait.
void FileSource::end_early() {
    if (!stream_.valid()) return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;  // the read then ends when its data comes
    const UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    writeEnd.close();
    dup3(readEnd.get(), stream_.get(), O_CLOEXEC);
}

size_t FileSource::read(float* stereo, size_t maxFrames) {
    const size_t got = read_chunk(std::min(maxFrames, kReadFrames));
    for (size_t f = 0; f < got; ++f) {
        const float* in = &raw_[size_t(f) * size_t(info_.channels)];
        stereo[2 * f] = in[0];
        stereo[2 * f + 1] = in[info_.channels - 1];
    }
    position_ += int64_t(got);
    return got;
}

}  // namespace spindrift::render
