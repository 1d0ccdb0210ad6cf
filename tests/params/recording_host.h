// A small host of our own for the parameter tests: it loads the real module,
// owns one instance's memory, answers getParam from a table of values and
// mapCurve/power from replaceable functions, and records every service call
// as text, in order, so that a test can compare whole call sequences.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fx_host.h"
#include "fx_instance.h"
#include "glide.h"

namespace params_test {

// The real module, loaded once per test program.
void* module_symbol(const char* name);
template <class T>
T module_fn(const char* name) {
    return reinterpret_cast<T>(module_symbol(name));
}

class RecordingHost {
public:
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    FxInstance* instance() { return &instance_; }
    FxHost* host() { return &host_; }
    FxSlot* params() { return paramBlock_.slot; }
    FxSlot* state() { return stateBlock_.slot; }
    const std::vector<uint8_t>& delayMemory() const { return delay_; }
    std::vector<uint8_t>& delayMemory() { return delay_; }

    // Runs an exported routine of the module with this instance.
    void run(const char* routine);

    // The user's parameter values, by descriptor index; getParam answers them.
    std::array<int32_t, 8> values{};
    // Called at every getParam, before it answers: lets a test look at the
    // slots while a handler is under way.
    std::function<void(int32_t index)> onGetParam;
    std::function<float(int32_t steps, int32_t kind, int32_t index, float top, float bottom)>
        mapCurve;
    std::function<float(float base, float exponent)> power;

    std::vector<std::string> calls;
    // The target of the most recent glide started on each param slot.
    std::array<float, param::kCount> glideTarget{};
    std::array<bool, param::kCount> glided{};
    // Routines handed to postDelayed, in order, to be run by the test.
    std::vector<FxRoutine> posted;

    static constexpr uint32_t kInstanceId = 7;

private:
    FxParamBlock paramBlock_{};
    FxStateBlock stateBlock_{};
    std::vector<uint8_t> delay_;
    FxDelayMemory delayDesc_{};
    FxInstance instance_{};
    FxHost host_{};
};

// The rate bits of the wet gain's slow glide, as the handlers pass them.
constexpr uint32_t kSlowRate = 0x3A638E2F;

// The texts that RecordingHost records, built from a call's arguments.
// Floats appear as their bit patterns.
namespace expect {
std::string bits(float v);
std::string getParam(int32_t index);
std::string rampTo(int slot, float target);
std::string rampRate(int slot, float target, uint32_t rateBits = glide::kRateBits);
std::string mapCurve(int32_t steps, int32_t kind, int32_t index, float top, float bottom);
std::string power(float base, float exponent);
std::string postDelayed(const char* routine, int32_t delay);
std::string postDelayedHost(const char* routine, int32_t delay);
std::string notifyOff();
}  // namespace expect

}  // namespace params_test
