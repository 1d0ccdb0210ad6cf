#include "audio_fixtures.h"

#include <stdexcept>

namespace spindrift::render::test {

void write_audio(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_writef_float(file, audio.samples.data(), audio.frames());
    sf_close(file);
}

Audio read_audio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    Audio audio;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.format = info.format;
    audio.samples.resize(size_t(info.frames * info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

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
            noise = noise * 1664525u + 1013904223u;
            audio.at(f, c) = float(int32_t(noise)) * (1.0f / 2147483648.0f) * envelope;
        }
    }
    return audio;
}

}  // namespace spindrift::render::test
