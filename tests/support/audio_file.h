// Small sound files for tests, written and read back with libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>

namespace spindrift::test {

struct Audio {
    int rate = 48000;
    int channels = 2;
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::vector<float> samples;  // interleaved

    int64_t frames() const { return int64_t(samples.size()) / channels; }
    float at(int64_t frame, int channel) const {
        return samples[size_t(frame * channels + channel)];
    }
    float& at(int64_t frame, int channel) { return samples[size_t(frame * channels + channel)]; }
};

// Both throw when the file cannot be written or read whole.
void write_audio(const std::string& path, const Audio& audio);
Audio read_audio(const std::string& path);

}  // namespace spindrift::test
