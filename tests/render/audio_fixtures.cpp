/*
 * Builds repeatable sound input for the render tests, in memory or as raw bytes. with_sample
 * plants one value in the signal from test_signal, truncate_to_half damages a file already on
 * disk, and au_stream lays out header and silence by hand. The caller writes the returned Audio
 * itself and may change its format first.
 */
#include "audio_fixtures.h"

#include "tests/support/temp_dir.h"

namespace spindrift::render::test {

Audio test_signal(int rate, int channels, int64_t frames) {
    Audio audio;
    audio.rate = rate;
    audio.channels = channels;
    audio.samples.resize(size_t(frames * channels));
    uint32_t noise = 12345u;
    float envelope = 0.0f;
    const int64_t burstEvery = rate / 10;
    for (int64_t f = 0; f < frames; ++f) {
        if (f % burstEvery == 0) envelope = 0.5f;
        envelope = envelope * 0.999f;
        for (int c = 0; c < channels; ++c) {
            // Wraps modulo 2^32; read as signed and divided by 2^31 it lies in -1..1, so samples
            // stay within the envelope, 0.4995 at a burst's start.
            noise = noise * 1664525u + 1013904223u;
            audio.at(f, c) = float(int32_t(noise)) * (1.0f / 2147483648.0f) * envelope;
        }
    }
    return audio;
}

Audio with_sample(float value, int format) {
    Audio audio = test_signal(48000, 2, 24000);
    audio.format = format;
    audio.at(20000, 1) = value;
    return audio;
}

void truncate_to_half(const std::string& path) {
    const std::string bytes = spindrift::test::read_text(path);
    spindrift::test::write_text(path, bytes.substr(0, bytes.size() / 2));
}

std::string au_stream(int channels, size_t frames) {
    // Big-endian words: magic, data offset, data size (all ones: unknown),
    // encoding (3: 16-bit linear), rate, channels.
    const uint32_t header[] = {0x2E736E64, 24, 0xFFFFFFFF, 3, 48000, uint32_t(channels)};
    std::string bytes;
    for (const uint32_t word : header) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes += char((word >> shift) & 0xFF);
    }
    // resize appends zero bytes, which are silence in linear PCM.
    bytes.resize(bytes.size() + 2 * size_t(channels) * frames);
    return bytes;
}

}  // namespace spindrift::render::test
