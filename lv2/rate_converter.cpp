#include "rate_converter.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace spindrift::lv2 {

namespace {

// Good enough to pass 20 kHz at 44.1 kHz cleanly, at a modest cost and a
// filter reach of about 50 frames.
constexpr int kQuality = SRC_SINC_MEDIUM_QUALITY;
constexpr int kChannels = 2;

std::runtime_error conversion_error(double from, double to, const char* why) {
    char text[160];
    std::snprintf(text, sizeof text, "cannot convert %g Hz to %g Hz: %s", from, to, why);
    return std::runtime_error(text);
}

}  // namespace

RateConverter::RateConverter(double fromRate, double toRate) : ratio_(toRate / fromRate) {
    if (!(fromRate > 0.0) || !(toRate > 0.0) || !src_is_valid_ratio(ratio_)) {
        throw conversion_error(fromRate, toRate, "the ratio lies outside 1/256..256");
    }
    int error = 0;
    state_.reset(src_new(kQuality, kChannels, &error));
    if (!state_) throw conversion_error(fromRate, toRate, src_strerror(error));
    lag_ = measure_lag();
}

RateConverter::Step RateConverter::convert(const float* in, size_t frames, float* out,
                                           size_t capacity) {
    SRC_DATA data{};
    data.data_in = in;
    data.input_frames = static_cast<long>(frames);
    data.data_out = out;
    data.output_frames = static_cast<long>(capacity);
    data.src_ratio = ratio_;
    // Fails only on arguments, which are ours and valid.
    src_process(state_.get(), &data);
    return {static_cast<size_t>(data.input_frames_used),
            static_cast<size_t>(data.output_frames_gen)};
}

void RateConverter::reset() { src_reset(state_.get()); }

// Silence fed until the output has kept up for a whole probe shows how far
// the output falls behind once the filter is full; at other moments it falls
// behind by up to one frame more. Going down by a large factor, the filter
// reaches over thousands of input frames.
double RateConverter::measure_lag() {
    constexpr size_t kProbe = 64;
    constexpr size_t kMostFrames = size_t(1) << 20;
    const std::vector<float> in(kChannels * kProbe, 0.0f);
    const size_t capacity = static_cast<size_t>(kProbe * ratio_) + 16;
    std::vector<float> out(kChannels * capacity);
    size_t used = 0, made = 0;
    for (bool keptUp = false; !keptUp && used < kMostFrames;) {
        const size_t madeBefore = made;
        for (size_t fed = 0; fed < kProbe;) {
            const Step s = convert(in.data() + kChannels * fed, kProbe - fed, out.data(), capacity);
            if (s.used == 0 && s.made == 0) throw std::runtime_error("the rate converter is stuck");
            fed += s.used;
            made += s.made;
        }
        used += kProbe;
        keptUp = madeBefore > 0;
    }
    reset();
    return static_cast<double>(used) * ratio_ - static_cast<double>(made) + 1.0;
}

}  // namespace spindrift::lv2
