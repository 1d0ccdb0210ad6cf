// How the render tool ends: every failure carries the exit code it maps to.
#pragma once

#include <stdexcept>
#include <string>

namespace spindrift::render {

enum class Exit : int {
    ok = 0,
    usage = 1,   // bad command line or automation file
    input = 2,   // input missing, unreadable, damaged or unsuitable
    output = 3,  // output cannot be written
    engine = 4,  // module cannot be loaded or run
    plot = 5,    // output written, but the plot could not be drawn
};

class Failure : public std::runtime_error {
public:
    Failure(Exit code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Exit code() const { return code_; }

private:
    Exit code_;
};

}  // namespace spindrift::render
