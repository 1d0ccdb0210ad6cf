// A progress line on stderr, drawn only when stderr is a terminal.
#pragma once

#include <optional>
#include <string>

namespace spindrift::render {

class Progress {
public:
    explicit Progress(bool wanted);  // wanted: not --quiet
    ~Progress();                     // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // A bar when the share done (0..1) is known, then the note; redrawn
    // only when it looks different.
    void show(std::optional<double> share, const std::string& note);

private:
    bool enabled_;
    std::string shown_;  // the line last drawn
};

}  // namespace spindrift::render
