#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "conveyor.h"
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

// The module's input: the source at 48 kHz, then silence. The source is read
// and resampled ahead on a thread of its own.
class ModuleFeed {
public:
    explicit ModuleFeed(FrameSource& source) : source_(source) {
        if (source.rate() != kSampleRate) resampler_ = std::make_unique<Resampler>(source.rate(), kSampleRate);
        reader_.emplace([this] { read_all(); });
    }
    ~ModuleFeed() { chunks_.stop(); }
    ModuleFeed(const ModuleFeed&) = delete;
    ModuleFeed& operator=(const ModuleFeed&) = delete;

    // One planar block: left 0..63, right 64..127.
    void next_block(float* block) {
        Chunk chunk;
        while (queue_.size() < kBlock && !drained_) {
            drained_ = !chunks_.take(chunk);
            if (!drained_) queue_.append(chunk);
        }
        size_t n = queue_.take_planar(block, block + kBlock, kBlock);
        std::fill(block + n, block + kBlock, 0.0f);
        std::fill(block + kBlock + n, block + 2 * kBlock, 0.0f);
    }

private:
    // On the reader's thread: the whole source, then the resampler's rest.
    void read_all() {
        try {
            Chunk pulled(2 * kPullFrames);
            for (bool more = true; more;) {
                size_t got = source_.read(pulled.data(), kPullFrames);
                more = got > 0;
                Chunk fresh;
                if (resampler_ == nullptr) {
                    fresh.assign(pulled.begin(), pulled.begin() + std::ptrdiff_t(2 * got));
                } else if (more) {
                    resampler_->process(pulled.data(), got, fresh);
                } else {
                    resampler_->flush(fresh);
                }
                if (!fresh.empty() && !chunks_.put(std::move(fresh))) return;
            }
            chunks_.close();
        } catch (...) {
            chunks_.stop(std::current_exception());
        }
    }

    FrameSource& source_;
    std::unique_ptr<Resampler> resampler_;  // the reader's alone once it runs
    ChunkQueue chunks_;
    FrameQueue queue_;
    bool drained_ = false;
    std::optional<Worker> reader_;  // last: it stops before what it uses goes
};

// The module's output, back at the source's rate, cut to the output length.
// Blocks go out in chunks to a thread of their own that resamples and
// writes them (soxr's output does not depend on how its input is cut).
class OutputSink {
public:
    OutputSink(OutputFile& out, int rate, int64_t frames) : out_(out), remaining_(frames) {
        if (rate != kSampleRate) resampler_ = std::make_unique<Resampler>(kSampleRate, rate);
        chunk_.reserve(2 * kPullFrames);
        writer_.emplace([this] { write_all(); });
    }
    ~OutputSink() { chunks_.stop(); }
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    void push(const float* block) {
        for (size_t f = 0; f < kBlock; ++f) {
            chunk_.push_back(block[f]);
            chunk_.push_back(block[kBlock + f]);
        }
        if (chunk_.size() >= 2 * kPullFrames) send();
    }

    // The last blocks and the resampler's rest, then silence should they
    // fall short. Rethrows the writer's failure.
    void finish() {
        send();
        chunks_.close();
        writer_->join();
        write(Chunk(size_t(2 * remaining_), 0.0f));
    }

private:
    void send() {
        chunks_.put(std::move(chunk_));
        chunk_ = Chunk();
        chunk_.reserve(2 * kPullFrames);
    }

    // On the writer's thread.
    void write_all() {
        try {
            Chunk chunk;
            Chunk resampled;
            while (chunks_.take(chunk)) {
                if (resampler_ == nullptr) {
                    write(chunk);
                    continue;
                }
                resampled.clear();
                resampler_->process(chunk.data(), chunk.size() / 2, resampled);
                write(resampled);
            }
            if (resampler_ != nullptr) {
                resampled.clear();
                resampler_->flush(resampled);
                write(resampled);
            }
        } catch (...) {
            chunks_.stop(std::current_exception());
            throw;
        }
    }

    void write(const Chunk& stereo) {
        int64_t n = std::min(int64_t(stereo.size() / 2), remaining_);
        if (n > 0) out_.write(stereo.data(), size_t(n));
        remaining_ -= n;
    }

    OutputFile& out_;
    std::unique_ptr<Resampler> resampler_;  // the writer's alone once it runs
    int64_t remaining_;                     // the writer's until finish() joins it
    Chunk chunk_;                           // blocks not yet sent
    ChunkQueue chunks_;
    std::optional<Worker> writer_;  // last: it stops before what it uses goes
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
