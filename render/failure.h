// How the render tool ends: every failure carries the exit code it maps to.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace spindrift::render {

enum class Exit : int {
    ok = 0,
    usage = 1,   // bad command line or automation file
    input = 2,   // input missing, unreadable, damaged or unsuitable
    output = 3,  // output cannot be written
    engine = 4,  // module cannot be loaded or run
    plot = 5,    // output written, but the plot could not be drawn
};

// Text with its control characters escaped (\n, \t, \r, else \xNN): file
// names and fields from a file reach the terminal as they are spelled, and
// a NUL does not end the message early.
std::string printable(std::string_view text);

// The message is kept printable.
class Failure : public std::runtime_error {
public:
    Failure(Exit code, const std::string& message)
        : std::runtime_error(printable(message)), code_(code) {}
    Exit code() const { return code_; }

private:
    Exit code_;
};

}  // namespace spindrift::render
