// Items passed from one thread to another, in the order given, with at most
// `capacity` waiting: the giver waits for room, the taker for an item.
//
// Either side closes it when it goes: the other's push then fails and its
// pop comes back empty (what still waited is dropped). A stream's normal end
// is an item of its own, never a close.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace spindrift::render {

template <typename T>
class Handoff {
public:
    explicit Handoff(size_t capacity) : capacity_(capacity) {}
    Handoff(const Handoff&) = delete;
    Handoff& operator=(const Handoff&) = delete;

    // False once closed: the item is not taken.
    bool push(T item) {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return closed_ || items_.size() < capacity_; });
        if (closed_) return false;
        items_.push_back(std::move(item));
        filled_.notify_one();
        return true;
    }

    // Empty once closed.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [this] { return closed_ || !items_.empty(); });
        if (closed_) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        room_.notify_one();
        return item;
    }

    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        room_.notify_all();
        filled_.notify_all();
    }

private:
    const size_t capacity_;
    std::mutex mutex_;
    std::condition_variable room_;    // for push
    std::condition_variable filled_;  // for pop
    std::deque<T> items_;
    bool closed_ = false;
};

}  // namespace spindrift::render
