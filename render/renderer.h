// The render loop: a source's frames through one module instance, 64-frame
// block by block, with automation applied at block boundaries, into a file.
//
// The module runs at 48 kHz; a source at another rate is resampled on the
// way in, and the result back to the source's rate on the way out. The output
// holds the source's frames and then the tail, and ends there.
#pragma once

#include <cstdint>
#include <vector>

#include "automation.h"
#include "engine.h"
#include "frame_source.h"
#include "output_file.h"

namespace spindrift::render {

struct RenderSettings {
    ParamValues values{};  // start values, by descriptor index
    double tailSeconds = 0.0;
    std::vector<AutomationEvent> automation;
    bool settle = true;     // let the switching come to rest, unheard, before the source starts
    bool progress = false;  // a bar on stderr when it is a terminal
    bool warnings = true;   // automation past the end
};

// Output frames for a source of `frames` at `rate` and a tail.
int64_t output_frames(int64_t frames, int rate, double tailSeconds);

// Starts the instance with the settings' values, then renders. Returns the
// number of frames written.
int64_t render(Instance& instance, FrameSource& source, OutputFile& out, const RenderSettings& settings);

}  // namespace spindrift::render
