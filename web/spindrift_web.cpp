// The page's wasm module: the reverb module and our engine linked into one
// standalone wasm module with no JavaScript glue. JavaScript drives players
// through these plain C exports; all memory is the module's fixed linear
// memory, allocated when a player is made and never grown.
//
// A player is one engine instance with its block buffer: JavaScript writes a
// planar block (left 0..63, right 64..127) into sd_block(), calls
// sd_process() and reads the block back. The page's offline render and its
// AudioWorklet both go through sd_process(), so they give the same bits.
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine.h"
#include "presets.h"
#include "render/decay.h"
#include "render/signals.h"
#include "render/tail_gate.h"

#define SD_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

using spindrift::Instance;
using spindrift::Module;

Module& module() {
    static Module linked(spindrift::kModuleFile);
    return linked;
}

struct Player {
    explicit Player(float fader)
        : instance(module(), spindrift::InstanceOptions{kDelayMemoryMinBytes, fader}) {}
    Instance instance;
};

// Texts handed to JavaScript: valid until the next call that returns one.
const char* text_out(std::string text) {
    static std::string held;
    held = std::move(text);
    return held.c_str();
}

// The last generated signal, and the last analysis with its input.
std::vector<float> g_signal;
std::vector<float> g_response;
spindrift::render::ChannelDecay g_decay;

}  // namespace

// --- the module's parameters, as its descriptors give them

SD_EXPORT(sd_param_count) int32_t sd_param_count() {
    return static_cast<int32_t>(module().package().paramCount);
}
SD_EXPORT(sd_param_name) const char* sd_param_name(int32_t index) {
    return index >= 0 && index < int32_t(fxparam::kCount) ? spindrift::kParamNames[size_t(index)]
                                                          : "";
}
SD_EXPORT(sd_param_max) int32_t sd_param_max(int32_t index) {
    return module().desc(index).maxValue;
}
SD_EXPORT(sd_param_default) int32_t sd_param_default(int32_t index) {
    return module().desc(index).defaultValue;
}
// The descriptor's text for the value ("Critical", "On"), or the number.
SD_EXPORT(sd_param_text) const char* sd_param_text(int32_t index, int32_t value) {
    return text_out(module().text(index, value));
}
SD_EXPORT(sd_param_has_text) int32_t sd_param_has_text(int32_t index) {
    return module().desc(index).textRoutine != nullptr;
}

// --- presets: the render tool's and the plugin's

SD_EXPORT(sd_preset_count) int32_t sd_preset_count() { return int32_t(spindrift::kPresets.size()); }
SD_EXPORT(sd_preset_name) const char* sd_preset_name(int32_t n) {
    return spindrift::kPresets[size_t(n)].name;
}
SD_EXPORT(sd_preset_label) const char* sd_preset_label(int32_t n) {
    return spindrift::kPresets[size_t(n)].label;
}
SD_EXPORT(sd_preset_comment) const char* sd_preset_comment(int32_t n) {
    return spindrift::kPresets[size_t(n)].comment;
}
// The preset's value of a parameter, or -1 when it leaves it as it is.
SD_EXPORT(sd_preset_value) int32_t sd_preset_value(int32_t n, int32_t param) {
    for (const spindrift::PresetValue& v : spindrift::kPresets[size_t(n)].values) {
        if (v.param == param) return v.value;
    }
    return -1;
}

// --- players

// nullptr when the linear memory has no room for another.
SD_EXPORT(sd_player_new) Player* sd_player_new(float fader) {
    try {
        return new Player(fader);
    } catch (const std::exception&) {
        return nullptr;
    }
}
SD_EXPORT(sd_player_delete) void sd_player_delete(Player* p) { delete p; }

// Starts with the values (one per descriptor, in a buffer of sd_values());
// settled: switched on and run unheard until the switching has come to rest,
// as the render tool starts. Returns 0 when it did not come to rest.
SD_EXPORT(sd_values) int32_t* sd_values() {
    static spindrift::ParamValues values{};
    return values.data();
}
SD_EXPORT(sd_player_start) int32_t sd_player_start(Player* p, int32_t settled) {
    spindrift::ParamValues values;
    std::memcpy(values.data(), sd_values(), sizeof values);
    if (settled) return p->instance.startSettled(values);
    p->instance.start(values);
    return 1;
}
SD_EXPORT(sd_player_set_param) void sd_player_set_param(Player* p, int32_t index, int32_t value) {
    p->instance.setParam(index, value);
}
SD_EXPORT(sd_player_param) int32_t sd_player_param(Player* p, int32_t index) {
    return p->instance.param(index);
}
SD_EXPORT(sd_player_set_fader) void sd_player_set_fader(Player* p, float fader) {
    p->instance.setOutputFader(fader);
}
SD_EXPORT(sd_player_block) float* sd_player_block(Player* p) { return p->instance.audioBuffer(); }
SD_EXPORT(sd_player_process) void sd_player_process(Player* p) {
    p->instance.process(p->instance.audioBuffer());
}

// --- the render tool's default tail: until the output has died away

using spindrift::render::TailGate;

SD_EXPORT(sd_gate_new) TailGate* sd_gate_new() {
    return new (std::nothrow) TailGate(spindrift::kSampleRate);
}
SD_EXPORT(sd_gate_delete) void sd_gate_delete(TailGate* gate) { delete gate; }
// Frames from..from+count of a player's planar block, in order, into the
// gate; returns how many of them belong to the tail.
SD_EXPORT(sd_gate_take)
int32_t sd_gate_take(TailGate* gate, const float* block, int32_t from, int32_t count) {
    float stereo[2 * kBlockFrames];
    for (int32_t f = 0; f < count; ++f) {
        stereo[2 * f] = block[from + f];
        stereo[2 * f + 1] = block[kBlockFrames + from + f];
    }
    return int32_t(gate->take(stereo, size_t(count)));
}
SD_EXPORT(sd_gate_closed) int32_t sd_gate_closed(const TailGate* gate) { return gate->closed(); }
SD_EXPORT(sd_tail_max_seconds) double sd_tail_max_seconds() {
    return spindrift::render::kMaxTailSeconds;
}

// --- the render tool's own signals and its decay analysis

// The built-in demo (stereo interleaved at 48 kHz); sd_signal_frames() frames.
SD_EXPORT(sd_demo) const float* sd_demo() {
    g_signal = spindrift::render::demo_signal();
    return g_signal.data();
}
SD_EXPORT(sd_signal_frames) int32_t sd_signal_frames() { return int32_t(g_signal.size() / 2); }

// One channel of an impulse response (sd_analysis_input() holds `frames`
// samples): its energy decay curve in dB and the decay times of
// kDecayRanges, in seconds, or -1 where the curve does not reach the range.
SD_EXPORT(sd_analysis_input) float* sd_analysis_input(int32_t frames) {
    g_response.assign(size_t(frames), 0.0f);
    return g_response.data();
}
SD_EXPORT(sd_analyse) void sd_analyse(int32_t rate) {
    g_decay = spindrift::render::analyse_decay(g_response, rate);
}
SD_EXPORT(sd_decay_curve) const double* sd_decay_curve() { return g_decay.curveDb.data(); }
SD_EXPORT(sd_decay_range_count) int32_t sd_decay_range_count() {
    return int32_t(spindrift::render::kDecayRanges.size());
}
SD_EXPORT(sd_decay_range_name) const char* sd_decay_range_name(int32_t n) {
    return spindrift::render::kDecayRanges[size_t(n)].name;
}
SD_EXPORT(sd_decay_seconds) double sd_decay_seconds(int32_t n) {
    const auto& s = g_decay.seconds[size_t(n)];
    return s ? *s : -1.0;
}

// The linear memory's allocator, for JavaScript's own buffers.
SD_EXPORT(sd_alloc) void* sd_alloc(int32_t bytes) {
    return ::operator new(size_t(bytes), std::nothrow);
}
SD_EXPORT(sd_free) void sd_free(void* p) { ::operator delete(p); }
