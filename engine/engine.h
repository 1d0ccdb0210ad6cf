// Our host engine: loads the module with the real dynamic loader (in wasm,
// where there is none, the module is linked in), owns the instance memory
// and plays every host service the module relies on.
//
// One Instance is driven by one thread at a time (different instances may run
// on different threads). Once an Instance exists, start(), init(), setParam(),
// process(), mute(), call(), restoreState() and the posted-routine queue
// allocate nothing and take no lock unless call recording is on (the LV2
// plugin relies on it).
// engine/README.md describes the services' behaviour: units, glides, queue.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fx_host.h"
#include "fx_instance.h"
#include "fx_package.h"

namespace spindrift {

// Every error the engine throws: its message says what failed and for which
// module file or instance.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A module file or an instance's memory refused.
class ModuleError : public EngineError {
public:
    using EngineError::EngineError;
};

// The block format is the host ABI's; the sample rate is the module's.
using ::kBlockFrames;
using ::kBlockSamples;
inline constexpr int kSampleRate = 48000;

// The module file's name, as the build makes it.
inline constexpr const char* kModuleFile = SPINDRIFT_MODULE_FILE;

// A value for each parameter, by descriptor index.
using ParamValues = std::array<int32_t, fxparam::kCount>;

// User-facing parameter names, by descriptor index ("entry" is record 1).
inline constexpr std::array<const char*, fxparam::kCount> kParamNames = {
    "onoff", "entry", "mode", "dwell", "gain", "wetmix", "mono", "trail"};
int param_index(const std::string& name);  // -1 when unknown

// A loaded module file. Refuses, with a ModuleError naming the file, what is
// not a module of this kind: not loadable, no GetFxPackage, a parameter count
// other than fxparam::kCount, or an entry record without initialiser or process routine.
class Module {
public:
    explicit Module(const std::string& path);
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& path() const { return path_; }
    const FxPackage& package() const { return package_; }
    const FxParamDesc& desc(int index) const { return package_.params[index]; }
    void* symbol(const char* name) const;  // nullptr when absent
    template <class T>
    T fn(const char* name) const {
        return reinterpret_cast<T>(symbol(name));
    }
    std::string text(int index, int32_t value) const;  // via textRoutine, or the number

private:
    struct Unload {
        void operator()(void* handle) const;  // dlclose
    };

    std::string path_;
    std::unique_ptr<void, Unload> handle_;  // the dynamic loader's handle
    FxPackage package_{};
};

// One recorded host service call. Glide and memory addresses inside the
// instance's parameter block are given as slot numbers.
struct ServiceCall {
    std::string name;           // "rampTo", "getParam", ...
    int slot = -1;              // param slot of a glide, copyMem/fillMem destination
    std::vector<int64_t> ints;  // integer arguments in order
    std::vector<float> floats;  // float arguments in order
    std::vector<const void*> ptrs;
    bool hasResult = false;  // getParam, instanceBusy, hostBusy, mapCurve, power
    double result = 0;       // the value the service returned
    // Arguments in call order, floats as exact bits, e.g.
    // "rampTo(slot 27, 0, 0x3F3D70A4, 0x44400000)", "getParam(1, 3) -> 75".
    std::string str() const;
};

// The calls without the numerous "rampTick" entries.
std::vector<ServiceCall> without_ticks(const std::vector<ServiceCall>& calls);

struct InstanceOptions {
    size_t delayMemoryBytes = kDelayMemoryMinBytes;  // refused below the minimum
    float outputFader = 1.0f;                        // param::outputFader, the host's
};

class Instance {
public:
    // Allocates the four records (each ending at a guard page) and sets the
    // user's parameter values to the descriptors' defaults. Does not call the
    // initialiser: init() does.
    explicit Instance(Module& module, InstanceOptions options = {});
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void init();  // the entry record's initialiser, then the host's outputFader

    // How a player's host brings an instance up: every user value but On/Off
    // stored quietly, On/Off quietly 0, init(), then setParam(On/Off,
    // values[0]) so that the switching routine runs. Allocation-free.
    void start(const ParamValues& values);

    // start(values), then blocks of silence, unheard, until the switching has
    // come to rest: no posted routine pending (switched on, the voices' taps
    // open only when the posted re-opens run) and no glide moving. False when
    // it has not come to rest within ten seconds of blocks. Allocation-free.
    bool startSettled(const ParamValues& values);
    bool switching() const;  // a posted routine pending or a glide moving

    // A copy of the instance's whole state, to come back to later without
    // starting and settling again: its records and delay memory, the user's
    // values, the glides, the posted routines and the frame count (not the
    // recorded calls). saveState() allocates the copy on its first call;
    // restoreState() puts it back without allocating, as often as asked, and
    // returns false when nothing was saved.
    void saveState();
    bool restoreState();

    // The user's parameter values, clamped to 0..maxValue (the module indexes
    // tables with them unchecked). setParam stores the value and, when it
    // changed, calls the descriptor's edit routine; the entry record's value
    // is only stored (its routine is the initialiser: init() calls it).
    void setParam(int index, int32_t value);
    int32_t param(int index) const;
    void setParamQuietly(int index, int32_t value);  // store, call nothing
    void callEdit(int index);                        // the edit routine, now
    void call(FxRoutine routine);                    // any routine, with this instance

    void mute();  // the package's muteRoutine

    void setOutputFader(float value);  // param::outputFader, direct store
    float outputFader() const;

    // One block of 64 stereo frames, planar (left 0..63, right 64..127), in
    // place: first the posted routines whose delay has passed, then the
    // process routine, with glides advancing frame by frame.
    void process(float* block);
    uint64_t framesProcessed() const;
    size_t pendingPosts() const;

    uint64_t postsRunAtOnce() const;  // posts that found the queue full

    void setHostBusy(bool busy);
    void setInstanceBusy(bool busy);
    uint64_t notifyOffCount() const;

    // Glides of parameter-block slots.
    bool gliding(int slot) const;
    float glideTarget(int slot) const;

    // Call recording (off by default); withTicks = false leaves out rampTick.
    void recordCalls(bool on, bool withTicks = true);
    const std::vector<ServiceCall>& calls() const;
    void clearCalls();

    // The instance memory, as the module sees it. The host table's rampTick
    // changes from call to call (see engineRampTick).
    FxInstance* record();
    FxHost* host();
    FxParamBlock* params();
    FxStateBlock* state();
    uint8_t* delayBase();
    size_t delaySize() const;
    float* audioBuffer();  // the host's block buffer (ends at a guard page)
    uint32_t id() const;
    float slotF(int slot) const;
    int32_t slotI(int slot) const;
    uint32_t slotBits(int slot) const;
    float stateF(int slot) const;
    int32_t stateI(int slot) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The engine's full rampTick service. While an instance has nothing to tick,
// its host table holds one that returns at once instead; a host that stands
// in front of the service calls this one.
FxRampTickFn engineRampTick();

}  // namespace spindrift
