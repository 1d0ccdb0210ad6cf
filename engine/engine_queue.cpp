// The posted-routine queue: a sorted fixed array, earliest due first.
#include "engine_impl.h"

namespace spindrift::detail {

bool PostQueue::push(uint64_t due, FxRoutine routine, FxHost* host) {
    if (count_ == kCapacity) return false;
    // After every entry due no later: FIFO among equal due frames.
    size_t at = count_;
    while (at > 0 && entries_[at - 1].due > due) {
        entries_[at] = entries_[at - 1];
        --at;
    }
    entries_[at] = Entry{due, nextSeq_++, routine, host};
    ++count_;
    return true;
}

void PostQueue::pop_front() {
    for (size_t i = 1; i < count_; ++i) entries_[i - 1] = entries_[i];
    --count_;
}

}  // namespace spindrift::detail
