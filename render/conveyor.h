// A stage of the render on a thread of its own: chunks of frames go from one
// thread to the other through a short queue, so reading and resampling on
// the way in, the module, and resampling and writing on the way out overlap.
// Each stage keeps its order, so the bits are those of a run on one thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace spindrift::render {

using Chunk = std::vector<float>;

// At most kDepth chunks in flight between a producer and a consumer. Either
// side may stop the other at once, with its failure for the other to rethrow.
class ChunkQueue {
public:
    static constexpr size_t kDepth = 4;

    // Waits while the queue is full. False once the consumer has stopped.
    bool put(Chunk chunk);
    // The next chunk into `chunk`; false once the producer has closed and
    // every chunk is taken, or has stopped.
    bool take(Chunk& chunk);
    // The producer's end: the consumer takes what is left.
    void close();
    // Either side's: the other side's next put or take rethrows `failure`,
    // or returns false when there is none.
    void stop(std::exception_ptr failure = nullptr);

private:
    bool stopped_locked();  // rethrows the failure

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> chunks_;
    bool closed_ = false;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

// Runs `work` on a thread of its own from construction; join() waits for it
// and rethrows what it threw. The destructor joins too, quietly: the owner
// stops the work first (through its queue) when it leaves early.
class Worker {
public:
    explicit Worker(std::function<void()> work);
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void join();

private:
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace spindrift::render
