// The engine's inner parts, shared by its source files only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine.h"

namespace spindrift::detail {

// The module's handle for Module (engine_loader.cpp or engine_linked.cpp);
// throws a ModuleError when the file cannot be loaded.
void* load_module(const std::string& path);

// A zeroed region whose usable bytes end exactly at a guard: a PROT_NONE page,
// so that an access one byte past the end faults (engine_memory.cpp), or in
// wasm's linear memory, which has no pages to protect, guard bytes that
// intact() checks (engine_memory_linear.cpp).
class GuardedRegion {
public:
    GuardedRegion() = default;
    explicit GuardedRegion(size_t bytes);
    ~GuardedRegion();
    GuardedRegion(GuardedRegion&& other) noexcept;
    GuardedRegion& operator=(GuardedRegion&& other) noexcept;
    GuardedRegion(const GuardedRegion&) = delete;
    GuardedRegion& operator=(const GuardedRegion&) = delete;

    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    template <class T>
    T* as() const {
        return reinterpret_cast<T*>(data_);
    }
#if defined(__wasm__)
    bool intact() const;  // false once a write has changed the guard
#else
    bool intact() const { return true; }  // the write would have faulted
#endif

private:
    void* mapping_ = nullptr;
    size_t mappingBytes_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Glides of parameter-block slots, at most one per slot. Time runs in frames;
// a glide's value is a function of the frames since it started, so every
// rampTick pass of a block sees the same values.
class GlideSet {
public:
    enum class Kind : uint8_t { line, rate };

    GlideSet();
    // Replaces any glide on the slot; starts from the slot's current value.
    void start(FxSlot* slots, int slot, Kind kind, float target, float span);
    // Each glided slot takes its value for frame `frame` of the current block.
    void tick(FxSlot* slots, int frame);
    // The block is over: every glide advances by `frames`; finished ones drop.
    void advance(FxSlot* slots, int frames);
    // A store over slots [first, last] ends their glides.
    void release(int first, int last);
    void clear();

    bool empty() const { return count_ == 0; }
    bool gliding(int slot) const { return indexOf_[slot] >= 0; }
    float target(int slot) const;

private:
    struct Glide {
        int slot;
        Kind kind;
        float from;
        float to;
        double span;        // line: length in frames; rate: step per frame
        uint64_t elapsed;   // frames before the current block
        uint32_t lastBits;  // what this glide last wrote into the slot
    };

    static float value_after(const Glide& g, uint64_t frames);
    static bool done_after(const Glide& g, uint64_t frames);
    bool overwritten(const FxSlot* slots, const Glide& g) const;
    // Writes each glide's value `extraFrames` past its elapsed frames; drops
    // glides the module has stored over, and arrived ones when asked.
    void write_values(FxSlot* slots, uint64_t extraFrames, bool dropArrived);
    void remove_at(int position);

    std::array<Glide, param::kCount> glides_;
    std::array<int16_t, param::kCount> indexOf_;
    int count_ = 0;
};

// Posted routines, due in frames, run in due order (FIFO for ties).
// Fixed capacity: nothing is allocated after construction.
class PostQueue {
public:
    static constexpr size_t kCapacity = 64;

    struct Entry {
        uint64_t due;
        uint64_t seq;
        FxRoutine routine;
        FxHost* host;
    };

    bool push(uint64_t due, FxRoutine routine, FxHost* host);  // false when full
    // Entries due at `now` that were posted before this call, one by one.
    template <class Run>
    void run_due(uint64_t now, Run&& run) {
        const uint64_t postedBefore = nextSeq_;
        while (count_ > 0 && entries_[0].due <= now && entries_[0].seq < postedBefore) {
            const Entry e = entries_[0];
            pop_front();
            run(e);
        }
    }
    size_t size() const { return count_; }

private:
    void pop_front();

    std::array<Entry, kCapacity> entries_{};
    size_t count_ = 0;
    uint64_t nextSeq_ = 0;
};

// Deterministic arithmetic for the curve and power services: plain double
// arithmetic in a fixed order, no libm, same bits on every architecture.
double quarter_sine(double x);  // sin(pi/2 * x) for x in [0, 1]
float map_curve(int32_t steps, int32_t kind, int32_t index, float top, float bottom);
float power(float base, float exponent);

// The FxHost table with the engine's services.
void install_services(FxHost& host);

// Instances by id, for services that name an instance by id.
void register_instance(uint32_t id, Instance::Impl* impl);
void unregister_instance(uint32_t id);

// The instance whose routine runs on this thread, set around every call into
// the module, with the host table that call was given. While the instance
// has nothing gliding and records nothing, the table's rampTick is a service
// that returns at once; starting a glide puts the full one back in every
// table in use on the thread. A rampTick the engine did not install (a test
// standing in front of it) is left in place.
class CurrentInstance {
public:
    CurrentInstance(Instance::Impl* impl, FxHost* host);
    ~CurrentInstance();
    CurrentInstance(const CurrentInstance&) = delete;
    CurrentInstance& operator=(const CurrentInstance&) = delete;

private:
    friend void wake_ticks();
    Instance::Impl* previous_;
    FxHost* host_;
    CurrentInstance* outer_;
};

// The full rampTick into every host table of the calls running on this thread.
void wake_ticks();

}  // namespace spindrift::detail

namespace spindrift {

struct Instance::Impl {
    Impl(Module& module, const InstanceOptions& options);
    ~Impl();

    void call_module(FxRoutine routine, FxHost* host);
    void check_guards() const;  // stops the program when a guard was written
    void run_posted(FxRoutine routine, FxHost* host);
    void post(FxRoutine routine, int32_t delayMs, FxHost* host);
    int slot_of(const void* address) const;  // -1 outside the parameter block
    void release_glides(const void* dst, uint64_t bytes);
    bool recording() const { return recordOn; }
    void record(ServiceCall&& call);

    Module& module;
    uint32_t id;

    detail::GuardedRegion recordMem;
    detail::GuardedRegion paramMem;
    detail::GuardedRegion stateMem;
    detail::GuardedRegion delayDescMem;
    detail::GuardedRegion delayMem;
    detail::GuardedRegion audioMem;

    FxInstance* rec;
    FxParamBlock* params;
    FxStateBlock* state;
    FxDelayMemory* delay;
    float* audio;
    FxHost host{};

    ParamValues values{};
    float outputFader;
    detail::GlideSet glides;
    detail::PostQueue queue;
    uint64_t frames = 0;
    bool hostBusy = false;
    bool instanceBusy = false;
    uint64_t notifyOffs = 0;
    uint64_t postsRunAtOnce = 0;

    bool recordOn = false;
    bool recordTicks = true;
    std::vector<ServiceCall> calls;

    // What saveState() copied; restoreState() puts it back.
    struct Saved;
    std::unique_ptr<Saved> saved;
};

}  // namespace spindrift
