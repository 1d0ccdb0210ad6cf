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
// Real-time: run() allocates, locks and blocks nothing. The module, the FIFO
// and the rate converters are made in instantiate; the engine Instance with
// all its records and queues in activate, which is no audio-thread call.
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
#include "float_mode.h"
#include "ports.h"
#include "resampling_fifo.h"

namespace spindrift::lv2 {
namespace {

struct Plugin {
    LV2_Log_Logger logger{};
    std::unique_ptr<Module> module;
    std::unique_ptr<Instance> instance;  // null until activated, or when activation failed
    BlockFifo fifo;                              // at 48 kHz
    std::unique_ptr<ResamplingFifo> resampled;  // at any other rate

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

void process_block(Plugin& p, float* block) {
    if (!p.instance) {
        std::fill(block, block + kBlockSamples, 0.0f);
        return;
    }
    apply_controls(p);
    p.instance->process(block);
}

std::string module_path(const char* bundlePath) {
    std::string path = bundlePath;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + kModuleFile;
}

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

void connect_port(LV2_Handle handle, uint32_t port, void* data) {
    Plugin& p = *static_cast<Plugin*>(handle);
    switch (port) {
        case kInLeft: p.inLeft = static_cast<const float*>(data); break;
        case kInRight: p.inRight = static_cast<const float*>(data); break;
        case kOutLeft: p.outLeft = static_cast<float*>(data); break;
        case kOutRight: p.outRight = static_cast<float*>(data); break;
        case kLatency: p.latency = static_cast<float*>(data); break;
        default:
            if (port < kPortCount) p.control[port] = static_cast<const float*>(data);
            break;
    }
}

// Every activation starts from a fresh instance, switched on and run unheard
// until its switching has come to rest, so that the first frame the host
// hears is already reverbed. One that cannot be had is logged; the plugin
// then stays silent until the next activation.
void activate(LV2_Handle handle) {
    Plugin& p = *static_cast<Plugin*>(handle);
    p.instance.reset();
    std::fill(std::begin(p.applied), std::end(p.applied), std::numeric_limits<float>::quiet_NaN());
    p.fifo.reset();
    if (p.resampled) p.resampled->reset();
    try {
        auto instance = std::make_unique<Instance>(*p.module);  // outputFader 1.0
        if (!instance->startSettled(starting_values(p))) {
            lv2_log_error(&p.logger, "Spindrift: the switching did not come to rest; silent until "
                                     "activated again\n");
            return;
        }
        p.instance = std::move(instance);
    } catch (const std::exception& e) {
        lv2_log_error(&p.logger, "Spindrift: cannot activate: %s; silent until activated again\n",
                      e.what());
    }
}

void run(LV2_Handle handle, uint32_t frames) {
    Plugin& p = *static_cast<Plugin*>(handle);
    const DefaultFloatMode ieee;
    auto block = [&p](float* b) { process_block(p, b); };
    if (p.resampled) {
        *p.latency = static_cast<float>(p.resampled->latency());
        p.resampled->run(p.inLeft, p.inRight, p.outLeft, p.outRight, frames, block);
    } else {
        *p.latency = static_cast<float>(BlockFifo::kLatency);
        p.fifo.run(p.inLeft, p.inRight, p.outLeft, p.outRight, frames, block);
    }
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete static_cast<Plugin*>(handle); }

const void* extension_data(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connect_port, activate,
                                    run,        deactivate,  cleanup,      extension_data};

}  // namespace
}  // namespace spindrift::lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &spindrift::lv2::kDescriptor : nullptr;
}
