// Streaming sample-rate conversion of stereo frames with libsoxr.
//
// Very high quality (28-bit) runs soxr's double-precision engine, whose bits
// are the same on x86_64 and AArch64; its single-precision engines are not.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include <soxr.h>

namespace spindrift::render {

class Resampler {
public:
    Resampler(double inRate, double outRate);  // throws Failure(Exit::engine)

    // Appends to out what the frames give; soxr compensates its own delay.
    void process(const float* stereo, size_t frames, std::vector<float>& out);
    // Appends the rest after the last input.
    void flush(std::vector<float>& out);

private:
    void run(const float* stereo, size_t frames, std::vector<float>& out);

    struct Delete {
        void operator()(soxr_t soxr) const { soxr_delete(soxr); }
    };
    std::unique_ptr<std::remove_pointer_t<soxr_t>, Delete> soxr_;
    std::vector<float> chunk_;
};

}  // namespace spindrift::render
