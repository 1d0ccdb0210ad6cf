// The reverb as an LV2 plugin: stereo in and out, one control port per user
// parameter, 64 frames of latency from the block FIFO at 48 kHz; at other
// rates the FIFO converts to 48 kHz and back around the module, and the
// latency port says how many host frames that takes. It drives the module
// through our engine exactly as the render tool does: activate() starts an
// instance settled with the controls' values, then every change reaches it
// as a setParam call at a block boundary.
//
// run() works in the IEEE default float mode whatever the host's thread has
// set, so that the output bits are the render tool's.
//
// Nothing non-finite reaches the module or the host: such input samples
// enter as 0, and a block whose output is non-finite anyway, or beyond 2^64
// (input too loud for the reverb), goes out as silence while the instance
// is put back to the state activate() settled it in.
//
// At other rates than 48 kHz, the plugin switched off and quiet (its fade
// over, its tail died away) passes the host's input through at the host's
// rate, delayed by the same latency, instead of the round trip through
// 48 kHz; switched on, it fades back to the converted path.
//
// Real-time: run() allocates, locks and blocks nothing. The module, the FIFO
// and the rate converters are made in instantiate; the engine Instance with
// all its records and queues, and the copy of its settled state, in
// activate, which is no audio-thread call.
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "block_fifo.h"
#include "engine.h"
#include "finite.h"
#include "float_mode.h"
#include "ports.h"
#include "resampling_fifo.h"

namespace spindrift::lv2 {
namespace {

// Switched off, the effect is quiet once its output has stayed within
// -100 dBFS of its input for 100 ms: its fade is over or its tail has died.
constexpr float kQuietFloor = 1e-5f;
constexpr int kQuietBlocks = kSampleRate / 10 / kBlockFrames;

struct Plugin {
    LV2_Log_Logger logger{};
    std::unique_ptr<Module> module;
    std::unique_ptr<Instance> instance;         // null until activated, or when activation failed
    ParamValues settledWith{};                  // the values of the instance's saved state
    BlockFifo fifo;                             // at 48 kHz
    std::unique_ptr<ResamplingFifo> resampled;  // at any other rate
    int quietBlocks = 0;                        // in a row, switched off
    // What run() has logged since activation: each once at most.
    bool toldInput = false;
    bool toldOutput = false;

    const float* inLeft = nullptr;
    const float* inRight = nullptr;
    float* outLeft = nullptr;
    float* outRight = nullptr;
    float* latency = nullptr;
    const float* control[kPortCount] = {};  // by port index, controls only
    // The control values last applied, by port; NaN, which equals nothing,
    // until the first block after activation applies them.
    float applied[kPortCount] = {};
};

// The parameter value nearest to a host's control value, within the
// descriptor's range: hosts may send anything, the module expects 0..max.
int32_t param_value(float control, int32_t maxValue) {
    if (!(control > 0.0f)) return 0;  // NaN too
    if (control >= static_cast<float>(maxValue)) return maxValue;
    return static_cast<int32_t>(std::lround(control));
}

int32_t control_param(const Plugin& p, const ControlPort& cp, float control) {
    return param_value(control, p.module->desc(cp.param).maxValue);
}

// The controls' values where the host has connected them already (it need
// not before activating), the plugin's defaults elsewhere.
ParamValues starting_values(const Plugin& p) {
    ParamValues values{};
    for (uint32_t i = 0; i < fxparam::kCount; ++i) values[i] = p.module->desc(i).defaultValue;
    values[fxparam::kOnOff] = kOnOffDefault;
    for (const ControlPort& cp : kControlPorts) {
        if (p.control[cp.port] != nullptr)
            values[cp.param] = control_param(p, cp, *p.control[cp.port]);
    }
    return values;
}

bool switched_on(const Plugin& p) {
    return param_value(*p.control[kOnOff], p.module->desc(fxparam::kOnOff).maxValue) != 0;
}

// A control whose value is the one last applied maps to the same parameter
// value, which setParam would leave alone; only the others are converted and
// set (setParam calls the edit routine only for a value that changed).
void apply_controls(Plugin& p) {
    for (const ControlPort& cp : kControlPorts) {
        const float value = *p.control[cp.port];
        if (value == p.applied[cp.port]) continue;
        p.applied[cp.port] = value;
        p.instance->setParam(cp.param, control_param(p, cp, value));
    }
}

// run() may log only traces (the log feature allows no other kind from a
// real-time thread), and only through the host's log: stderr is no
// real-time place.
void tell_once(Plugin& p, bool& told, const char* text) {
    if (told) return;
    told = true;
    if (p.logger.log != nullptr) lv2_log_trace(&p.logger, "%s", text);
}

// Output beyond 2^64 (+385 dBFS) is as broken as a non-finite one: no
// input a host means gives it, and the next gain stage would overflow.
constexpr float kMostOutput = 0x1p64f;

bool usable(const float* block) {
    return std::all_of(block, block + kBlockSamples,
                       [](float s) { return std::fabs(s) <= kMostOutput; });  // false for NaN
}

constexpr const char* kNonFiniteInput =
    "Spindrift: non-finite input samples (NaN, infinite) are taken as silence\n";

bool within_floor(const float* in, const float* out) {
    for (int i = 0; i < kBlockSamples; ++i) {
        if (!(std::fabs(out[i] - in[i]) <= kQuietFloor)) return false;
    }
    return true;
}

// Whether this block should be compared with its input to find the quiet.
bool watching(const Plugin& p) {
    return p.resampled && !p.resampled->dry() && p.instance->param(fxparam::kOnOff) == 0;
}

// A block whose output is not usable goes out as silence, and the instance
// starts again from its settled state; the controls are applied afresh at
// the next block.
void recover(Plugin& p, float* block) {
    std::fill(block, block + kBlockSamples, 0.0f);
    p.instance->restoreState();
    std::fill(std::begin(p.applied), std::end(p.applied), std::numeric_limits<float>::quiet_NaN());
    p.quietBlocks = 0;
    tell_once(p, p.toldOutput,
              "Spindrift: the reverb's output became non-finite or beyond 2^64 (is the input "
              "too loud?); that block went out as silence and the reverb restarted from its "
              "settled state\n");
}

void process_block(Plugin& p, float* block) {
    if (!p.instance) {
        std::fill(block, block + kBlockSamples, 0.0f);
        return;
    }
    apply_controls(p);
    if (zero_non_finite(block, kBlockSamples)) {
        tell_once(p, p.toldInput, kNonFiniteInput);
    }
    const bool watch = watching(p);
    float input[kBlockSamples];
    if (watch) std::copy(block, block + kBlockSamples, input);
    p.instance->process(block);
    if (!usable(block)) {
        recover(p, block);
        return;
    }
    if (!watch) return;
    p.quietBlocks = within_floor(input, block) ? p.quietBlocks + 1 : 0;
    if (p.quietBlocks >= kQuietBlocks) p.resampled->selectDry(true);
}

std::string module_path(const char* bundlePath) {
    std::string path = bundlePath;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + kModuleFile;
}

// Instantiation class.
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundlePath,
                       const LV2_Feature* const* features) {
    auto p = std::make_unique<Plugin>();
    const LV2_URID_Map* map = nullptr;
    const LV2_Log_Log* log = nullptr;
    lv2_features_query(features, LV2_URID__map, &map, false, LV2_LOG__log, &log, false, nullptr);
    lv2_log_logger_init(&p->logger, const_cast<LV2_URID_Map*>(map), const_cast<LV2_Log_Log*>(log));

    try {
        // The module's sound is defined at 48 kHz; there it runs unconverted.
        if (rate != kSampleRate) p->resampled = std::make_unique<ResamplingFifo>(rate);
        p->module = std::make_unique<Module>(module_path(bundlePath));
    } catch (const std::exception& e) {
        lv2_log_error(&p->logger, "Spindrift: %s\n", e.what());
        return nullptr;
    }
    return p.release();
}

// Audio class.
void connect_port(LV2_Handle handle, uint32_t port, void* data) {
    Plugin& p = *static_cast<Plugin*>(handle);
    switch (port) {
        case kInLeft:
            p.inLeft = static_cast<const float*>(data);
            break;
        case kInRight:
            p.inRight = static_cast<const float*>(data);
            break;
        case kOutLeft:
            p.outLeft = static_cast<float*>(data);
            break;
        case kOutRight:
            p.outRight = static_cast<float*>(data);
            break;
        case kLatency:
            p.latency = static_cast<float*>(data);
            break;
        default:
            if (port < kPortCount) p.control[port] = static_cast<const float*>(data);
            break;
    }
}

// Instantiation class. Every activation starts from an instance switched on
// and run unheard until its switching has come to rest, so that the first
// frame the host hears is already reverbed; its state then is saved. An
// activation with the same control values puts that state back instead of
// settling again. One that cannot be had is logged; the plugin then stays
// silent until the next activation.
void activate(LV2_Handle handle) {
    Plugin& p = *static_cast<Plugin*>(handle);
    std::fill(std::begin(p.applied), std::end(p.applied), std::numeric_limits<float>::quiet_NaN());
    p.fifo.reset();
    if (p.resampled) p.resampled->reset();
    p.quietBlocks = 0;
    p.toldInput = p.toldOutput = false;
    const ParamValues values = starting_values(p);
    if (p.instance && p.settledWith == values) {
        p.instance->restoreState();
        return;
    }
    p.instance.reset();
    try {
        auto instance = std::make_unique<Instance>(*p.module);  // outputFader 1.0
        if (!instance->startSettled(values)) {
            lv2_log_error(&p.logger,
                          "Spindrift: the switching did not come to rest; silent until "
                          "activated again\n");
            return;
        }
        instance->saveState();
        p.instance = std::move(instance);
        p.settledWith = values;
    } catch (const std::exception& e) {
        lv2_log_error(&p.logger, "Spindrift: cannot activate: %s; silent until activated again\n",
                      e.what());
    }
}

// Audio class: real-time, allocates nothing.
void run(LV2_Handle handle, uint32_t frames) {
    Plugin& p = *static_cast<Plugin*>(handle);
    const DefaultFloatMode ieee;
    auto block = [&p](float* b) { process_block(p, b); };
    if (p.resampled) {
        // Switched on, the output fades back to the converted path at once;
        // the module's own switching fades the reverb in from there.
        if (switched_on(p)) p.resampled->selectDry(false);
        *p.latency = static_cast<float>(p.resampled->latency());
        p.resampled->run(p.inLeft, p.inRight, p.outLeft, p.outRight, frames, block);
        if (p.resampled->tookNonFinite()) tell_once(p, p.toldInput, kNonFiniteInput);
    } else {
        *p.latency = static_cast<float>(BlockFifo::kLatency);
        p.fifo.run(p.inLeft, p.inRight, p.outLeft, p.outRight, frames, block);
    }
}

// Instantiation class.
void deactivate(LV2_Handle) {}

// Instantiation class.
void cleanup(LV2_Handle handle) { delete static_cast<Plugin*>(handle); }

// Discovery class.
const void* extension_data(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connect_port, activate,
                                    run,        deactivate,  cleanup,      extension_data};

}  // namespace
}  // namespace spindrift::lv2

// Discovery class.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &spindrift::lv2::kDescriptor : nullptr;
}
