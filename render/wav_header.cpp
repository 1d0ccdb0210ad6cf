#include "wav_header.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "byte_order.h"

namespace spindrift::render {

namespace {

// libsndfile's header, padding included, lies well within this.
constexpr size_t kHeaderBytes = 4096;
constexpr uint16_t kIeeeFloat = 3;
constexpr uint32_t kPlainFormatSize = 16;

struct HeaderChunk {
    size_t at;  // of its id
    uint32_t size;
};

// The chunk with this id among those before the data chunk.
std::optional<HeaderChunk> find_chunk(const std::vector<unsigned char>& header, const char* id) {
    for (size_t at = 12; at + 8 <= header.size();) {
        const HeaderChunk chunk{at, le32(&header[at + 4])};
        if (std::memcmp(&header[at], id, 4) == 0) return chunk;
        if (std::memcmp(&header[at], "data", 4) == 0) return std::nullopt;
        at += 8 + chunk.size + (chunk.size & 1);
    }
    return std::nullopt;
}

}  // namespace

bool extend_float_format_chunk(int fd) {
    std::vector<unsigned char> header(kHeaderBytes);
    const ssize_t got = pread(fd, header.data(), header.size(), 0);
    if (got < 0) return false;
    header.resize(size_t(got));
    if (header.size() < 12 || std::memcmp(header.data(), "RIFF", 4) != 0 ||
        std::memcmp(&header[8], "WAVE", 4) != 0) {
        return true;
    }
    const std::optional<HeaderChunk> format = find_chunk(header, "fmt ");
    const std::optional<HeaderChunk> pad = find_chunk(header, "PAD ");
    if (!format || !pad || format->size != kPlainFormatSize || pad->at < format->at ||
        pad->size < 2 || pad->at + 8 + pad->size > header.size() ||
        header[format->at + 8] != kIeeeFloat || header[format->at + 9] != 0) {
        return true;
    }
    // fmt grows by two bytes of zero; what lies between it and the padding
    // moves up by two; the padding shrinks by two.
    const size_t formatEnd = format->at + 8 + kPlainFormatSize;
    std::vector<unsigned char> rewritten(header.begin(),
                                         header.begin() + std::ptrdiff_t(pad->at + 8 + pad->size));
    put_le32(&rewritten[format->at + 4], kPlainFormatSize + 2);
    rewritten[formatEnd] = rewritten[formatEnd + 1] = 0;
    std::memcpy(&rewritten[formatEnd + 2], &header[formatEnd], pad->at - formatEnd);
    const size_t newPad = pad->at + 2;
    std::memcpy(&rewritten[newPad], "PAD ", 4);
    put_le32(&rewritten[newPad + 4], pad->size - 2);
    std::memset(&rewritten[newPad + 8], 0, pad->size - 2);
    return pwrite(fd, rewritten.data(), rewritten.size(), 0) == ssize_t(rewritten.size());
}

}  // namespace spindrift::render
