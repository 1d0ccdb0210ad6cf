// OUT "-": the render on standard output. A format libsndfile writes as it
// goes is written straight to it; one whose header holds the length (WAV,
// AIFF, CAF, ...) is written to an unnamed temporary file first and copied
// out once complete.
#pragma once

#include "unique_fd.h"

namespace spindrift::render {

class PipeOutput {
public:
    explicit PipeOutput(bool streams);  // throws Failure(Exit::output)
    PipeOutput(const PipeOutput&) = delete;
    PipeOutput& operator=(const PipeOutput&) = delete;

    int fd() const;
    void commit();  // copies a held render out; throws Failure(Exit::output)

private:
    [[noreturn]] void fail(const char* what) const;

    UniqueFd held_;  // the temporary file, unless the format streams
};

}  // namespace spindrift::render
