// Frames kept aside until the render is complete, in an unnamed temporary
// file (gone when closed, also after a crash), to be written out again
// once something about the whole is known: --normalize's peak.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

#include "frame_sink.h"

namespace spindrift::render {

class Spill final : public FrameSink {
public:
    Spill();  // throws Failure(Exit::output)
    void write(const float* stereo, size_t frames) override;
    // Every frame so far, times gain, into `to`.
    void replay(FrameSink& to, double gain);

private:
    [[noreturn]] void fail(const char* what) const;

    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Close> file_;
};

}  // namespace spindrift::render
