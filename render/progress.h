// A progress bar on stderr, drawn only when stderr is a terminal.
#pragma once

#include <cstdint>

namespace spindrift::render {

class Progress {
public:
    Progress(int64_t total, bool wanted);  // wanted: not --quiet
    ~Progress();                           // clears the bar
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void update(int64_t done);

private:
    int64_t total_;
    bool enabled_;
    int shown_ = -1;  // per mille last drawn
};

}  // namespace spindrift::render
