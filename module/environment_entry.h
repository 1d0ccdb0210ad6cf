// Looks for one exact entry ("NAME=value") in an environment block as the
// kernel lists it (entries ended by a zero byte), fed in pieces of any size,
// so that the module can read it without the C library.
#pragma once

#include <cstddef>

class EnvironmentEntryFinder {
public:
    explicit EnvironmentEntryFinder(const char* entry) : entry_(entry) {}

    void feed(const char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) take(bytes[i]);
    }

    // Whether an entry so far was the one looked for; a last entry without
    // its zero byte counts too.
    bool found() const { return found_ || (matching_ && entry_[matched_] == '\0' && matched_ > 0); }

private:
    void take(char c) {
        if (c == '\0') {
            found_ = found_ || (matching_ && entry_[matched_] == '\0');
            matched_ = 0;
            matching_ = true;
        } else if (matching_ && entry_[matched_] == c) {
            ++matched_;
        } else {
            matching_ = false;
        }
    }

    const char* entry_;
    size_t matched_ = 0;
    bool matching_ = true;
    bool found_ = false;
};
