/*
 * Runs interleaved stereo through one soxr stream and appends the result to the caller's vector.
 * process() and flush() share run(), which passes output through the fixed buffer chunk_ until
 * soxr has no more to give for now. The stream keeps state between calls, so pieces must come in
 * order and flush() last.
 */
#include "resampler.h"

#include <string>

#include "failure.h"

namespace spindrift::render {

namespace {

// Output frames soxr may hand back per call.
constexpr size_t kChunkFrames = 4096;

}  // namespace

Resampler::Resampler(double inRate, double outRate) : chunk_(2 * kChunkFrames) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // one thread: the same bits every run
    soxr_error_t error = nullptr;
    soxr_.reset(soxr_create(inRate, outRate, 2, &error, &io, &quality, &runtime));
    if (error != nullptr) {
        throw Failure(Exit::engine, std::string("cannot resample from ") + std::to_string(inRate) +
                                        " Hz to " + std::to_string(outRate) + " Hz: " + error);
    }
}

void Resampler::process(const float* stereo, size_t frames, std::vector<float>& out) {
    // Without the check, an empty piece with a null pointer would look like the end of input to
    // run() and drain the stream.
    if (frames > 0) run(stereo, frames, out);
}

void Resampler::flush(std::vector<float>& out) { run(nullptr, 0, out); }

// A null input asks soxr to drain; it is repeated until nothing comes back.
void Resampler::run(const float* stereo, size_t frames, std::vector<float>& out) {
    for (;;) {
        size_t used = 0;
        size_t made = 0;
        soxr_error_t error =
            soxr_process(soxr_.get(), stereo, frames, &used, chunk_.data(), kChunkFrames, &made);
        if (error != nullptr)
            throw Failure(Exit::engine, std::string("resampling failed: ") + error);
        out.insert(out.end(), chunk_.begin(), chunk_.begin() + 2 * made);
        if (stereo != nullptr) {
            stereo += 2 * used;
            frames -= used;
            // A full chunk may have left output waiting inside soxr, so 4096 frames made means
            // another round with no input, while 4095 ends the call.
            if (frames == 0 && made < kChunkFrames) return;
        } else if (made == 0) {
            return;
        }
    }
}

}  // namespace spindrift::render
