#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "failure.h"
#include "handoff.h"
#include "progress.h"
#include "resampler.h"
#include "stage_thread.h"
#include "tail_gate.h"

namespace spindrift::render {

namespace {

constexpr size_t kBlock = size_t(kBlockFrames);

// Frames in arrival order, taken from the front.
class FrameQueue {
public:
    void append(const std::vector<float>& stereo) {
        frames_.insert(frames_.end(), stereo.begin(), stereo.end());
    }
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

// Blocks handed from one stage of the render to the next at a time, and
// the batches that may wait between two stages: some 5 s of audio, 2 MB,
// the work of about 20 ms, so that a stage the machine's load holds back
// for a moment does not hold back the others (with 4 batches, a 60 s
// render under a load of 20 took 0.80 of sox's time, with 64 batches 0.57).
constexpr size_t kBatchBlocks = 64;
constexpr size_t kBatchesWaiting = 64;

// Planar blocks (left 0..63, right 64..127) on their way through the stages.
struct Batch {
    std::vector<float> blocks;
    // The source's length, known from block `endedAt` on.
    std::optional<int64_t> sourceFrames;
    size_t endedAt = 0;
    bool last = false;           // the source is spent: silence follows
    std::exception_ptr failure;  // what stopped the stage before, after these blocks

    size_t size() const { return blocks.size() / (2 * kBlock); }
    float* block(size_t i) { return blocks.data() + 2 * kBlock * i; }
    float* add_block() {
        blocks.resize(blocks.size() + 2 * kBlock);
        return block(size() - 1);
    }
};

std::unique_ptr<Resampler> resampler_if(bool resample, double from, double to) {
    return resample ? std::make_unique<Resampler>(from, to) : nullptr;
}

using Batches = Handoff<Batch>;

// The module's input: the source (at 48 kHz unless it runs at the source's
// rate), then silence. A thread of its own reads and converts it ahead
// into `batches`.
class ModuleFeed {
public:
    ModuleFeed(FrameSource& source, bool resample, Batches& batches, StageFailure& failure)
        : source_(source),
          resampler_(resampler_if(resample, source.rate(), kSampleRate)),
          pull_(2 * kReadFrames),
          batches_(batches),
          thread_(failure, [this] { run(); }) {}
    ~ModuleFeed();

    // The next blocks in order, ending with the source's last or a failure;
    // silence after the last. Empty once a stage thread has failed.
    std::optional<Batch> next();

private:
    void run();
    void fill(Batch& batch);
    void pull();

    FrameSource& source_;
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> pull_;
    std::vector<float> fresh_;  // what one pull gave, at 48 kHz
    FrameQueue queue_;
    int64_t read_ = 0;
    bool drained_ = false;
    std::optional<int64_t> spent_;  // the source's length, once its last batch is taken
    Batches& batches_;
    StageThread thread_;  // last: it starts once the rest is in place
};

ModuleFeed::~ModuleFeed() {
    batches_.close();
    // A read that waits for a stalled stream would hold the join, and the
    // failure's report, until the stream went on.
    if (!spent_) {
        source_.end_early();
        thread_.interrupt();
    }
}

std::optional<Batch> ModuleFeed::next() {
    if (spent_) {
        Batch silence;
        silence.blocks.assign(2 * kBlock * kBatchBlocks, 0.0f);
        silence.sourceFrames = spent_;
        return silence;
    }
    // The thread ends with a last batch or a failure, so only a stage
    // thread's failure closes the handoff before one comes.
    std::optional<Batch> batch = batches_.pop();
    if (batch && batch->last) spent_ = batch->sourceFrames;
    return batch;
}

void ModuleFeed::run() {
    for (bool more = true; more;) {
        Batch batch;
        try {
            fill(batch);
        } catch (...) {
            batch.failure = std::current_exception();
        }
        more = !batch.last && !batch.failure;
        if (!batches_.push(std::move(batch))) return;
    }
}

// Blocks as the module takes them, pulling from the source only when a
// block needs more: a read's failure comes after the blocks before it.
void ModuleFeed::fill(Batch& batch) {
    batch.blocks.reserve(2 * kBlock * kBatchBlocks);
    while (batch.size() < kBatchBlocks && !batch.last) {
        while (queue_.size() < kBlock && !drained_) pull();
        if (drained_ && !batch.sourceFrames) {
            batch.sourceFrames = read_;
            batch.endedAt = batch.size();
        }
        float* block = batch.add_block();
        const size_t n = queue_.take_planar(block, block + kBlock, kBlock);
        std::fill(block + n, block + kBlock, 0.0f);
        std::fill(block + kBlock + n, block + 2 * kBlock, 0.0f);
        batch.last = drained_ && queue_.size() == 0;
    }
}

void ModuleFeed::pull() {
    size_t got = source_.read(pull_.data(), kReadFrames);
    read_ += int64_t(got);
    fresh_.clear();
    if (resampler_ == nullptr) {
        fresh_.assign(pull_.begin(), pull_.begin() + std::ptrdiff_t(2 * got));
    } else if (got > 0) {
        resampler_->process(pull_.data(), got, fresh_);
    } else {
        resampler_->flush(fresh_);
    }
    drained_ = got == 0;
    queue_.append(fresh_);
}

// The module's output, back at the source's rate, through to the tail's end:
// a fixed length after the input, or where the tail has died away.
class OutputSink {
public:
    OutputSink(FrameSink& out, int rate, bool resample, std::optional<double> tailSeconds)
        : out_(out),
          rate_(rate),
          resampler_(resampler_if(resample, kSampleRate, rate)),
          gate_(rate),
          maxTailFrames_(std::llround(kMaxTailSeconds * rate)) {
        if (tailSeconds) fixedTailFrames_ = std::llround(*tailSeconds * rate);
    }

    void input_ended(int64_t frames) {
        if (!inputFrames_) inputFrames_ = std::max(frames, written_);
    }

    void push(const float* block) {
        for (size_t f = 0; f < kBlock; ++f) {
            stereo_[2 * f] = block[f];
            stereo_[2 * f + 1] = block[kBlock + f];
        }
        if (resampler_ == nullptr) {
            write(stereo_);
        } else {
            resampled_.clear();
            resampler_->process(stereo_.data(), kBlock, resampled_);
            write(resampled_);
        }
    }

    bool done() const { return done_; }
    RenderResult result() const {
        return {written_, inputFrames_ ? written_ - *inputFrames_ : 0, bounded_};
    }
    std::optional<double> tail_level_dbfs() const { return gate_.level_dbfs(); }
    int64_t written() const { return written_; }

private:
    void write(const std::vector<float>& stereo) {
        const float* frames = stereo.data();
        size_t n = stereo.size() / 2;
        if (!inputFrames_ || written_ < *inputFrames_) {
            const size_t input =
                inputFrames_ ? size_t(std::min<int64_t>(int64_t(n), *inputFrames_ - written_)) : n;
            emit(frames, input);
            frames += 2 * input;
            n -= input;
        }
        if (inputFrames_ && !done_) write_tail(frames, n);
    }

    void write_tail(const float* frames, size_t n) {
        const int64_t tailFrames = written_ - *inputFrames_;
        const int64_t limit = fixedTailFrames_ ? *fixedTailFrames_ : maxTailFrames_;
        size_t keep = size_t(std::min<int64_t>(int64_t(n), limit - tailFrames));
        if (!fixedTailFrames_) keep = gate_.take(frames, keep);
        emit(frames, keep);
        const bool atLimit = written_ - *inputFrames_ == limit;
        done_ = atLimit || gate_.closed();
        bounded_ = atLimit && !fixedTailFrames_ && !gate_.closed();
    }

    void emit(const float* frames, size_t n) {
        if (n > 0) {
            refuse_non_finite(frames, n);
            out_.write(frames, n);
        }
        written_ += int64_t(n);
    }

    // No player can use a NaN or an infinity, and PCM conversion of one is
    // undefined: the render stops at the first.
    void refuse_non_finite(const float* stereo, size_t frames) const {
        const float* bad =
            std::find_if(stereo, stereo + 2 * frames, [](float s) { return !std::isfinite(s); });
        if (bad == stereo + 2 * frames) return;
        const int64_t frame = written_ + (bad - stereo) / 2;
        char when[96];
        std::snprintf(when, sizeof when, "%.6f s (frame %lld)", double(frame) / rate_,
                      static_cast<long long>(frame));
        throw Failure(
            Exit::input,
            std::string("the output is no longer finite from ") + when +
                " on: the input is too loud for the reverb at these settings; nothing written");
    }

    FrameSink& out_;
    const int rate_;
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> stereo_ = std::vector<float>(2 * kBlock);  // the block interleaved
    std::vector<float> resampled_;                                // and at the output's rate
    TailGate gate_;
    std::optional<int64_t> fixedTailFrames_;
    int64_t maxTailFrames_;
    std::optional<int64_t> inputFrames_;
    int64_t written_ = 0;
    bool done_ = false;
    bool bounded_ = false;
};

void apply(Instance& instance, const AutomationEvent& event) {
    switch (event.action) {
        case Action::setParam:
            instance.setParam(event.param, event.value);
            break;
        case Action::mute:
            instance.mute();
            break;
        case Action::fader:
            instance.setOutputFader(event.fader);
            break;
    }
}

bool switches_on(const AutomationEvent& event) {
    return event.action == Action::setParam && event.param == fxparam::kOnOff && event.value != 0;
}

// Off from start to end: the module passes the input through as it is.
bool stays_off(const RenderSettings& settings) {
    return settings.values[fxparam::kOnOff] == 0 &&
           std::none_of(settings.automation.begin(), settings.automation.end(), switches_on);
}

// The events with their blocks counted at the rate the module runs at.
std::vector<AutomationEvent> timed_at(std::vector<AutomationEvent> events, int rate) {
    for (AutomationEvent& event : events) event.block = block_at(event.seconds, rate);
    return events;
}

void warn_unreached(std::vector<AutomationEvent>::const_iterator from,
                    std::vector<AutomationEvent>::const_iterator end) {
    for (; from != end; ++from) {
        std::fprintf(
            stderr,
            "spindrift: warning: automation line %d (%g s) lies after the end of the render\n",
            from->line, from->seconds);
    }
}

// The share done when the output's length is known, else the input's share
// while it lasts (or its seconds, for a stream) and then how far the tail
// has yet to fall.
void show_progress(Progress& progress, const OutputSink& sink, std::optional<int64_t> inputFrames,
                   std::optional<double> tailSeconds, int rate) {
    const int64_t written = sink.written();
    if (inputFrames && tailSeconds) {
        const int64_t total = *inputFrames + std::llround(*tailSeconds * rate);
        progress.show(double(written) / double(std::max<int64_t>(total, 1)), "");
    } else if (inputFrames && written < *inputFrames) {
        progress.show(double(written) / double(*inputFrames), "of the input");
    } else if (!inputFrames) {
        char note[64];
        std::snprintf(note, sizeof note, "%.1f s of the input", double(written) / rate);
        progress.show(std::nullopt, note);
    } else if (const std::optional<double> level = sink.tail_level_dbfs()) {
        char note[64];
        std::snprintf(note, sizeof note, "the tail, at %.0f dBFS, until under %.0f",
                      std::max(*level, -999.0), kTailFloorDbfs);
        progress.show(std::nullopt, note);
    } else {
        progress.show(std::nullopt, "the tail");
    }
}

// The module's output from `batches` on its way to the sink, on a thread of
// its own, until the output is complete or a stage has failed.
class OutputWriter {
public:
    OutputWriter(FrameSink& out, int rate, bool resample, const RenderSettings& settings,
                 std::optional<int64_t> declaredFrames, Batches& batches, StageFailure& failure)
        : sink_(out, rate, resample, settings.tailSeconds),
          rate_(rate),
          tailSeconds_(settings.tailSeconds),
          showProgress_(settings.progress),
          declaredFrames_(declaredFrames),
          failure_(failure),
          batches_(batches),
          thread_(failure, [this] { run(); }) {}
    ~OutputWriter() { batches_.close(); }

    // False once the output is complete or has failed: nothing more is wanted.
    bool take(Batch batch) { return batches_.push(std::move(batch)); }

    struct Written {
        RenderResult result;
        int64_t blocks;  // taken from the module, the last one completing the output
    };
    // Once take() has failed, a failure has been handed on or the feed has
    // come back empty: waits for the thread, then rethrows the first failure
    // of a stage thread (the output is complete when there is none).
    Written finish();

private:
    void run();

    OutputSink sink_;
    const int rate_;
    const std::optional<double> tailSeconds_;
    const bool showProgress_;
    const std::optional<int64_t> declaredFrames_;  // the source's length as declared
    int64_t blocks_ = 0;
    StageFailure& failure_;
    Batches& batches_;
    StageThread thread_;  // last: it starts once the rest is in place
};

OutputWriter::Written OutputWriter::finish() {
    thread_.join();
    failure_.rethrow();
    return {sink_.result(), blocks_};
}

// A failure, its own or one handed on, leaves through the thread's
// StageFailure, which closes the handoffs.
void OutputWriter::run() {
    Progress progress(showProgress_);  // cleared before the render's warnings
    while (!sink_.done()) {
        std::optional<Batch> batch = batches_.pop();
        if (!batch) return;
        for (size_t i = 0; i < batch->size() && !sink_.done(); ++i) {
            const bool ended = batch->sourceFrames && i >= batch->endedAt;
            if (ended) sink_.input_ended(*batch->sourceFrames);
            sink_.push(batch->block(i));
            ++blocks_;
            show_progress(progress, sink_, ended ? batch->sourceFrames : declaredFrames_,
                          tailSeconds_, rate_);
        }
        if (batch->failure && !sink_.done()) std::rethrow_exception(batch->failure);
    }
    batches_.close();  // complete: nothing more is wanted
}

}  // namespace

RenderResult render(Instance& instance, FrameSource& source, FrameSink& out,
                    const RenderSettings& settings) {
    const bool direct = source.rate() == kSampleRate || stays_off(settings);
    // In the order the render reaches them: counted at another rate, lines
    // that shared a block may fall into blocks of their own.
    const std::vector<AutomationEvent> events =
        in_block_order(direct ? timed_at(settings.automation, source.rate()) : settings.automation);

    // Three stages at once, each seeing its frames in the same order as if
    // one ran after the other: the source read and converted to the module's
    // rate, the module here, and its output converted back and written.
    // A stage thread that fails closes both handoffs, so that no stage
    // waits for one that has gone. The writer first: the source is asked
    // for its length before the feed's thread starts reading it.
    Batches toModule(kBatchesWaiting);
    Batches toOutput(kBatchesWaiting);
    StageFailure failure([&] {
        toModule.close();
        toOutput.close();
    });
    OutputWriter writer(out, source.rate(), !direct, settings, source.frames(), toOutput, failure);
    ModuleFeed feed(source, !direct, toModule, failure);
    auto next_event = events.begin();

    if (!settings.settle) {
        instance.start(settings.values);
    } else if (!instance.startSettled(settings.values) && settings.warnings) {
        std::fprintf(stderr,
                     "spindrift: warning: the switching had not come to rest after 10 s; rendering "
                     "anyway\n");
    }
    for (int64_t b = 0;;) {
        std::optional<Batch> batch = feed.next();
        if (!batch) break;
        size_t i = 0;
        try {
            for (; i < batch->size(); ++i, ++b) {
                for (; next_event != events.end() && next_event->block == b; ++next_event)
                    apply(instance, *next_event);
                instance.process(batch->block(i));
            }
        } catch (...) {
            batch->blocks.resize(2 * kBlock * i);
            batch->failure = std::current_exception();
        }
        const bool failed = batch->failure != nullptr;
        if (!writer.take(std::move(*batch)) || failed) break;
    }
    const OutputWriter::Written written = writer.finish();
    const RenderResult result = written.result;
    if (settings.warnings) {
        warn_unreached(
            std::find_if(events.begin(), events.end(),
                         [&](const AutomationEvent& e) { return e.block >= written.blocks; }),
            events.end());
        if (result.tailBounded) {
            std::fprintf(stderr,
                         "spindrift: warning: the tail had not fallen below %.0f dBFS after %.0f s "
                         "and was cut there; "
                         "--tail SECONDS sets its length\n",
                         kTailFloorDbfs, kMaxTailSeconds);
        }
    }
    return result;
}

}  // namespace spindrift::render
