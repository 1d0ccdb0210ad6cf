// The host services the module calls through FxHost.
//
// Services carry no context argument, so the engine keeps the instance whose
// routine is running in a thread_local. Services that name an instance by id
// answer from that instance directly (the module only ever names its own);
// other ids go through the registry, which takes a lock.
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "engine_impl.h"

namespace spindrift::detail {

namespace {

// Static TLS: a plugin that links the engine is dlopened by its host, and the
// dynamic model would allocate on the first use on every audio thread.
__attribute__((tls_model("initial-exec"))) thread_local Instance::Impl* t_current = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local CurrentInstance* t_call = nullptr;

struct Registry {
    std::mutex lock;
    std::unordered_map<uint32_t, Instance::Impl*> byId;
};

Registry& registry() {
    static Registry r;
    return r;
}

Instance::Impl* find(uint32_t id) {
    if (t_current != nullptr && t_current->id == id) return t_current;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.byId.find(id);
    return it == r.byId.end() ? nullptr : it->second;
}

// Appends a call to the running instance's record, when it records.
template <class Fill>
void record(const char* name, Fill&& fill) {
    Instance::Impl* cur = t_current;
    if (cur == nullptr || !cur->recording()) return;
    ServiceCall call;
    call.name = name;
    fill(cur, call);
    cur->record(std::move(call));
}

template <class T>
T with_result(ServiceCall& call, T value) {
    call.hasResult = true;
    call.result = static_cast<double>(value);
    return value;
}

// rampTo's time counts frames; rampRate's rate is a step per frame.
void start_glide(const char* name, GlideSet::Kind kind, float* slot, int32_t mode, float target,
                 float span) {
    record(name, [&](Instance::Impl* cur, ServiceCall& c) {
        c.slot = cur->slot_of(slot);
        c.ints = {mode};
        c.floats = {target, span};
        c.ptrs = {slot};
    });
    Instance::Impl* cur = t_current;
    if (cur == nullptr) return;
    const int index = cur->slot_of(slot);
    if (index < 0) return;
    cur->glides.start(cur->params->slot, index, kind, target, span);
    wake_ticks();
}

void ramp_to(float* slot, int32_t mode, float target, float time) {
    start_glide("rampTo", GlideSet::Kind::line, slot, mode, target, time);
}

void ramp_rate(float* slot, int32_t mode, float target, float rate) {
    start_glide("rampRate", GlideSet::Kind::rate, slot, mode, target, rate);
}

[[gnu::noinline]] void tick_glides(Instance::Impl* cur, int32_t frame) {
    if (cur->recordTicks) {
        record("rampTick", [&](Instance::Impl*, ServiceCall& c) { c.ints = {frame}; });
    }
    cur->glides.tick(cur->params->slot, frame);
}

// Whether a rampTick has anything to do for the instance.
bool ticks(const Instance::Impl& impl) { return !impl.glides.empty() || impl.recording(); }

// Called three times per frame. Installed while the instance glides or
// records, and put back when a glide starts in a call that began idle.
void ramp_tick(int32_t frame) {
    Instance::Impl* cur = t_current;
    if (cur == nullptr || !ticks(*cur)) return;
    tick_glides(cur, frame);
}

// rampTick while the instance has nothing to tick.
void idle_tick(int32_t) {}

bool engine_tick(FxRampTickFn tick) { return tick == ramp_tick || tick == idle_tick; }

void post_delayed(FxRoutine routine, int32_t delay, uint32_t instanceId) {
    record("postDelayed", [&](Instance::Impl*, ServiceCall& c) {
        c.ints = {delay, instanceId};
        c.ptrs = {reinterpret_cast<const void*>(routine)};
    });
    Instance::Impl* target = find(instanceId);
    if (target != nullptr) target->post(routine, delay, &target->host);
}

void post_delayed_host(FxRoutine routine, int32_t delay, uint32_t instanceId, FxHost* host) {
    record("postDelayedHost", [&](Instance::Impl*, ServiceCall& c) {
        c.ints = {delay, instanceId};
        c.ptrs = {reinterpret_cast<const void*>(routine), host};
    });
    Instance::Impl* target = find(instanceId);
    if (target != nullptr) target->post(routine, delay, host);
}

void notify_off(FxInstance* instance, FxHost* host) {
    record("notifyOff", [&](Instance::Impl*, ServiceCall& c) { c.ptrs = {instance, host}; });
    Instance::Impl* target = find(instance->instanceId);
    if (target != nullptr) ++target->notifyOffs;
}

uint8_t instance_busy(uint32_t instanceId) {
    const Instance::Impl* target = find(instanceId);
    const uint8_t busy = target != nullptr && target->instanceBusy ? 1 : 0;
    record("instanceBusy", [&](Instance::Impl*, ServiceCall& c) {
        c.ints = {instanceId};
        with_result(c, busy);
    });
    return busy;
}

int32_t host_busy() {
    const int32_t busy = t_current != nullptr && t_current->hostBusy ? 1 : 0;
    record("hostBusy", [&](Instance::Impl*, ServiceCall& c) { with_result(c, busy); });
    return busy;
}

float map_curve_service(int32_t steps, int32_t kind, int32_t index, float top, float bottom) {
    const float v = map_curve(steps, kind, index, top, bottom);
    record("mapCurve", [&](Instance::Impl*, ServiceCall& c) {
        c.ints = {steps, kind, index};
        c.floats = {top, bottom};
        with_result(c, v);
    });
    return v;
}

float power_service(float base, float exponent) {
    const float v = power(base, exponent);
    record("power", [&](Instance::Impl*, ServiceCall& c) {
        c.floats = {base, exponent};
        with_result(c, v);
    });
    return v;
}

int32_t get_param(uint32_t instanceId, int32_t index) {
    const Instance::Impl* target = find(instanceId);
    const bool known =
        target != nullptr && index >= 0 && index < static_cast<int32_t>(fxparam::kCount);
    const int32_t v = known ? target->values[static_cast<size_t>(index)] : 0;
    record("getParam", [&](Instance::Impl*, ServiceCall& c) {
        c.ints = {instanceId, index};
        with_result(c, v);
    });
    return v;
}

void copy_mem(void* dst, const void* src, uint64_t bytes) {
    record("copyMem", [&](Instance::Impl* cur, ServiceCall& c) {
        c.slot = cur->slot_of(dst);
        c.ints = {static_cast<int64_t>(bytes)};
        c.ptrs = {dst, src};
    });
    std::memmove(dst, src, bytes);
    if (t_current != nullptr) t_current->release_glides(dst, bytes);
}

void fill_mem(void* dst, int32_t value, uint64_t bytes) {
    record("fillMem", [&](Instance::Impl* cur, ServiceCall& c) {
        c.slot = cur->slot_of(dst);
        c.ints = {value, static_cast<int64_t>(bytes)};
        c.ptrs = {dst};
    });
    std::memset(dst, value, bytes);
    if (t_current != nullptr) t_current->release_glides(dst, bytes);
}

}  // namespace

void install_services(FxHost& host) {
    host.rampTo = ramp_to;
    host.rampRate = ramp_rate;
    host.rampTick = ramp_tick;
    host.postDelayed = post_delayed;
    host.postDelayedHost = post_delayed_host;
    host.notifyOff = notify_off;
    host.instanceBusy = instance_busy;
    host.mapCurve = map_curve_service;
    host.hostBusy = host_busy;
    host.getParam = get_param;
    host.copyMem = copy_mem;
    host.fillMem = fill_mem;
    host.power = power_service;
}

void register_instance(uint32_t id, Instance::Impl* impl) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.byId[id] = impl;
}

void unregister_instance(uint32_t id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.byId.erase(id);
}

CurrentInstance::CurrentInstance(Instance::Impl* impl, FxHost* host)
    : previous_(t_current), host_(host), outer_(t_call) {
    t_current = impl;
    t_call = this;
    if (engine_tick(host->rampTick)) host->rampTick = ticks(*impl) ? ramp_tick : idle_tick;
}

CurrentInstance::~CurrentInstance() {
    t_current = previous_;
    t_call = outer_;
}

void wake_ticks() {
    for (CurrentInstance* c = t_call; c != nullptr; c = c->outer_)
        if (c->host_->rampTick == idle_tick) c->host_->rampTick = ramp_tick;
}

}  // namespace spindrift::detail

namespace spindrift {

FxRampTickFn engineRampTick() { return detail::ramp_tick; }

}  // namespace spindrift
