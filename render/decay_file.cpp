// The decay analysis of a rendered file: apart from decay.cpp, which needs no
// file reading (the web page's wasm module links it).
#include "decay.h"
#include "frame_source.h"

namespace spindrift::render {

ResponseDecay analyse_file(const std::string& path, size_t startFrame) {
    FileSource source(path);
    ResponseDecay response;
    response.rate = source.rate();
    response.startFrame = startFrame;
    std::vector<float> chunk(2 * kReadFrames);
    size_t frame = 0;
    for (size_t got; (got = source.read(chunk.data(), kReadFrames)) > 0;) {
        for (size_t f = 0; f < got; ++f, ++frame) {
            if (frame < startFrame) continue;
            for (size_t c = 0; c < 2; ++c) response.samples[c].push_back(chunk[2 * f + c]);
        }
    }
    for (size_t c = 0; c < 2; ++c)
        response.channels[c] = analyse_decay(response.samples[c], response.rate);
    return response;
}

}  // namespace spindrift::render
