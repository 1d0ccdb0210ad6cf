#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "failure.h"
#include "progress.h"
#include "resampler.h"

namespace spindrift::render {

namespace {

constexpr size_t kBlock = size_t(kBlockFrames);
// Frames pulled from the source at a time.
constexpr size_t kPullFrames = 4096;

// Frames in arrival order, taken from the front.
class FrameQueue {
public:
    void append(const std::vector<float>& stereo) { frames_.insert(frames_.end(), stereo.begin(), stereo.end()); }
    size_t size() const { return (frames_.size() - front_) / 2; }
    // Moves up to n frames into planar left/right arrays; returns how many.
    size_t take_planar(float* left, float* right, size_t n);

private:
    void drop(size_t n);

    std::vector<float> frames_;
    size_t front_ = 0;  // floats already taken
};

size_t FrameQueue::take_planar(float* left, float* right, size_t n) {
    n = std::min(n, size());
    const float* in = frames_.data() + front_;
    for (size_t f = 0; f < n; ++f) {
        left[f] = in[2 * f];
        right[f] = in[2 * f + 1];
    }
    drop(n);
    return n;
}

void FrameQueue::drop(size_t n) {
    front_ += 2 * n;
    if (front_ * 2 > frames_.size()) {
        frames_.erase(frames_.begin(), frames_.begin() + std::ptrdiff_t(front_));
        front_ = 0;
    }
}

// The module's input: the source at 48 kHz, then silence.
class ModuleFeed {
public:
    explicit ModuleFeed(FrameSource& source) : source_(source), pull_(2 * kPullFrames) {
        if (source.rate() != kSampleRate) resampler_ = std::make_unique<Resampler>(source.rate(), kSampleRate);
    }

    // One planar block: left 0..63, right 64..127.
    void next_block(float* block) {
        while (queue_.size() < kBlock && !drained_) pull();
        size_t n = queue_.take_planar(block, block + kBlock, kBlock);
        std::fill(block + n, block + kBlock, 0.0f);
        std::fill(block + kBlock + n, block + 2 * kBlock, 0.0f);
    }

private:
    void pull() {
        size_t got = source_.read(pull_.data(), kPullFrames);
        std::vector<float> fresh;
        if (resampler_ == nullptr) {
            fresh.assign(pull_.begin(), pull_.begin() + std::ptrdiff_t(2 * got));
        } else if (got > 0) {
            resampler_->process(pull_.data(), got, fresh);
        } else {
            resampler_->flush(fresh);
        }
        drained_ = got == 0;
        queue_.append(fresh);
    }

    FrameSource& source_;
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> pull_;
    FrameQueue queue_;
    bool drained_ = false;
};

// The module's output, back at the source's rate, cut to the output length.
class OutputSink {
public:
    OutputSink(OutputFile& out, int rate, int64_t frames) : out_(out), rate_(rate), remaining_(frames) {
        if (rate != kSampleRate) resampler_ = std::make_unique<Resampler>(kSampleRate, rate);
    }

    void push(const float* block) {
        std::vector<float> stereo(2 * kBlock);
        for (size_t f = 0; f < kBlock; ++f) {
            stereo[2 * f] = block[f];
            stereo[2 * f + 1] = block[kBlock + f];
        }
        if (resampler_ == nullptr) {
            write(stereo);
        } else {
            std::vector<float> resampled;
            resampler_->process(stereo.data(), kBlock, resampled);
            write(resampled);
        }
    }

    // The resampler's rest, then silence should it fall short.
    void finish() {
        if (resampler_ != nullptr) {
            std::vector<float> rest;
            resampler_->flush(rest);
            write(rest);
        }
        write(std::vector<float>(size_t(2 * remaining_), 0.0f));
    }

private:
    void write(const std::vector<float>& stereo) {
        int64_t n = std::min(int64_t(stereo.size() / 2), remaining_);
        if (n > 0) {
            refuse_non_finite(stereo.data(), size_t(n));
            out_.write(stereo.data(), size_t(n));
        }
        written_ += n;
        remaining_ -= n;
    }

    // No player can use a NaN or an infinity, and PCM conversion of one is
    // undefined: the render stops at the first.
    void refuse_non_finite(const float* stereo, size_t frames) const {
        const float* bad = std::find_if(stereo, stereo + 2 * frames, [](float s) { return !std::isfinite(s); });
        if (bad == stereo + 2 * frames) return;
        const int64_t frame = written_ + (bad - stereo) / 2;
        char when[96];
        std::snprintf(when, sizeof when, "%.6f s (frame %lld)", double(frame) / rate_, static_cast<long long>(frame));
        throw Failure(Exit::input, std::string("the output is no longer finite from ") + when +
                                       " on: the input is too loud for the reverb at these settings; nothing written");
    }

    OutputFile& out_;
    const int rate_;
    std::unique_ptr<Resampler> resampler_;
    int64_t written_ = 0;
    int64_t remaining_;
};

// Blocks of 48 kHz frames the module must run so that the output, at the
// source's rate, is complete. Resampling back needs one block to spare.
int64_t module_blocks(int64_t outFrames, int rate) {
    if (rate == kSampleRate) return (outFrames + kBlockFrames - 1) / kBlockFrames;
    int64_t frames = int64_t(std::ceil(double(outFrames) * kSampleRate / rate));
    return frames / kBlockFrames + 2;
}

void apply(Instance& instance, const AutomationEvent& event) {
    switch (event.action) {
    case Action::setParam: instance.setParam(event.param, event.value); break;
    case Action::mute: instance.mute(); break;
    case Action::fader: instance.setOutputFader(event.fader); break;
    }
}

void warn_unreached(const std::vector<AutomationEvent>& events, int64_t blocks) {
    for (const AutomationEvent& event : events) {
        if (event.block < blocks) continue;
        std::fprintf(stderr, "spindrift: warning: automation line %d (%g s) lies after the end of the render\n",
                     event.line, event.seconds);
    }
}

}  // namespace

int64_t output_frames(int64_t frames, int rate, double tailSeconds) {
    return frames + std::llround(tailSeconds * rate);
}

int64_t render(Instance& instance, FrameSource& source, OutputFile& out, const RenderSettings& settings) {
    const int64_t outFrames = output_frames(source.frames(), source.rate(), settings.tailSeconds);
    const int64_t blocks = module_blocks(outFrames, source.rate());
    if (settings.warnings) warn_unreached(settings.automation, blocks);

    ModuleFeed feed(source);
    OutputSink sink(out, source.rate(), outFrames);
    Progress progress(blocks, settings.progress);
    auto next_event = settings.automation.begin();
    std::array<float, 2 * kBlock> block{};

    if (!settings.settle) {
        instance.start(settings.values);
    } else if (!instance.startSettled(settings.values) && settings.warnings) {
        std::fprintf(stderr, "spindrift: warning: the switching had not come to rest after 10 s; rendering anyway\n");
    }
    for (int64_t b = 0; b < blocks; ++b) {
        for (; next_event != settings.automation.end() && next_event->block == b; ++next_event) {
            apply(instance, *next_event);
        }
        feed.next_block(block.data());
        instance.process(block.data());
        sink.push(block.data());
        progress.update(b + 1);
    }
    sink.finish();
    return outFrames;
}

}  // namespace spindrift::render
