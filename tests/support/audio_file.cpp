/*
 * Moves interleaved float samples between an Audio and a sound file through libsndfile. A
 * unique_ptr owns the open handle, so the file is closed on return and on a throw alike.
 */
#include "audio_file.h"

#include <memory>
#include <stdexcept>

namespace spindrift::test {

namespace {

struct SndfileClose {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileClose>;

}  // namespace

void write_audio(const std::string& path, const Audio& audio) {
    SF_INFO info{};
    info.samplerate = audio.rate;
    info.channels = audio.channels;
    info.format = audio.format;
    const Sndfile file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // Has to precede the first write. A PEAK chunk carries a time stamp, so with it equal samples
    // could give files that differ in their bytes.
    sf_command(file.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (sf_writef_float(file.get(), audio.samples.data(), audio.frames()) != audio.frames()) {
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(file.get()));
    }
}

Audio read_audio(const std::string& path) {
    SF_INFO info{};
    const Sndfile file(sf_open(path.c_str(), SFM_READ, &info));
    if (!file) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    Audio audio;
    audio.rate = info.samplerate;
    audio.channels = info.channels;
    audio.format = info.format;
    // info.frames counts per channel: 100 stereo frames need room for 200 floats.
    audio.samples.resize(size_t(info.frames * info.channels));
    if (sf_readf_float(file.get(), audio.samples.data(), info.frames) != info.frames) {
        throw std::runtime_error("cannot read " + path + " whole: " + sf_strerror(file.get()));
    }
    return audio;
}

}  // namespace spindrift::test
