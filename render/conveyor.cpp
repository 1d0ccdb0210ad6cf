/*
 * Passes chunks between two threads under one mutex and one condition variable, which serves both
 * the wait for room and the wait for data. close() lets the queue drain, while stop() discards it
 * and wakes both sides.
 */
#include "conveyor.h"

namespace spindrift::render {

// The caller must hold mutex_.
bool ChunkQueue::stopped_locked() {
    if (stopped_ && failure_) std::rethrow_exception(failure_);
    return stopped_;
}

bool ChunkQueue::put(Chunk chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || chunks_.size() < kDepth; });
    if (stopped_locked()) return false;
    chunks_.push_back(std::move(chunk));
    changed_.notify_all();
    return true;
}

bool ChunkQueue::take(Chunk& chunk) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || closed_ || !chunks_.empty(); });
    // After close() with two chunks left, two takes succeed and the third returns false.
    if (stopped_locked() || chunks_.empty()) return false;
    chunk = std::move(chunks_.front());
    chunks_.pop_front();
    changed_.notify_all();
    return true;
}

void ChunkQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

void ChunkQueue::stop(std::exception_ptr failure) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    failure_ = failure;
    chunks_.clear();
    changed_.notify_all();
}

// The thread may run before the constructor returns, so failure_ has to be declared, and thus
// initialised, ahead of thread_.
Worker::Worker(std::function<void()> work)
    : thread_([this, work = std::move(work)] {
          try {
              work();
          } catch (...) {
              failure_ = std::current_exception();
          }
      }) {}

Worker::~Worker() {
    if (thread_.joinable()) thread_.join();
}

void Worker::join() {
    thread_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace spindrift::render
