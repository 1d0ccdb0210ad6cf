// Where rendered frames go: stereo, interleaved (left, right).
#pragma once

#include <cstddef>

namespace spindrift::render {

class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void write(const float* stereo, size_t frames) = 0;
};

}  // namespace spindrift::render
