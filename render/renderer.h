// The render loop: a source's frames through one module instance, 64-frame
// block by block, with automation applied at block boundaries, into a sink.
//
// The module runs at 48 kHz; a source at another rate is resampled on the
// way in, and the result back to the source's rate on the way out. The output
// holds the source's frames and then the tail, and ends there.
//
// Three stages run at once: the source is read and converted on a thread of
// its own, the module runs on the calling thread (the only one that drives
// the instance), and its output is converted and written on a third. Each
// stage takes its frames in order and in the same pieces as when they ran
// one after another, so the output's bytes, and which failure is reported
// first, are the same.
//
// Off passes the input through dry, so a render that stays Off needs no
// conversion: the module then runs on the source's frames at their own rate,
// and the output is the input exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "automation.h"
#include "engine.h"
#include "frame_sink.h"
#include "frame_source.h"

namespace spindrift::render {

struct RenderSettings {
    ParamValues values{};               // start values, by descriptor index
    std::optional<double> tailSeconds;  // nullopt: until the tail has died away (tail_gate.h)
    std::vector<AutomationEvent> automation;
    bool settle = true;     // let the switching come to rest, unheard, before the source starts
    bool progress = false;  // a bar on stderr when it is a terminal
    bool warnings = true;   // automation past the end, a tail cut at its bound
};

struct RenderResult {
    int64_t frames = 0;        // written, at the source's rate
    int64_t tailFrames = 0;    // of them after the input
    bool tailBounded = false;  // the tail had not died away by kMaxTailSeconds
};

// Starts the instance with the settings' values, then renders.
RenderResult render(Instance& instance, FrameSource& source, FrameSink& out,
                    const RenderSettings& settings);

}  // namespace spindrift::render
