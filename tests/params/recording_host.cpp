/*
 * Stands in for the effect's host: it loads the module, hands its routines an instance and a table
 * of services, and writes each service call down as a line of text. The services are free
 * functions that find the current RecordingHost through one global pointer, which the constructor
 * sets and the destructor clears, so two hosts must not overlap. Glides and posts are noted but
 * not carried out, while copies and fills really change memory. The expect functions build the
 * same text from a test's values, so the two formats must change together.
 */
#include "tests/params/recording_host.h"

#include <dlfcn.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace params_test {

namespace {

// The host services are plain function pointers: they reach the one live
// host through this pointer (tests are single-threaded).
RecordingHost* g_host = nullptr;

// Loads the module at the first use and keeps it open for the whole process, so symbols handed out
// earlier stay valid. A failed load aborts, since no test could run without it.
void* module_handle() {
    static void* handle = [] {
        void* h = dlopen(SPINDRIFT_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            std::fprintf(stderr, "cannot load %s: %s\n", SPINDRIFT_MODULE_PATH, dlerror());
            std::abort();
        }
        return h;
    }();
    return handle;
}

// Eight digits with leading zeros, so equal values give equal text. The result takes 11 bytes with
// its terminator, within the buffer's 16.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::string routine_name(FxRoutine routine) {
    Dl_info info{};
    // Works backwards from the address to a symbol name through the dynamic linker. That succeeds
    // for exported routines; an address without a symbol gets the fallback text.
    if (dladdr(reinterpret_cast<void*>(routine), &info) && info.dli_sname) return info.dli_sname;
    return "unknown routine";
}

std::string id_text(uint32_t id) {
    return id == RecordingHost::kInstanceId ? "id" : "id " + std::to_string(id);
}

// A readable name for an address inside the instance's memory.
std::string where(const void* p) {
    // Byte pointers make the offsets plain byte counts. Slots are 4 bytes wide, so byte 240 of the
    // parameters is slot 60. The delay memory is named by byte offset, and an address just past a
    // block no longer belongs to it.
    const auto* byte = static_cast<const uint8_t*>(p);
    const auto* params = reinterpret_cast<const uint8_t*>(g_host->params());
    const auto* state = reinterpret_cast<const uint8_t*>(g_host->state());
    const uint8_t* delay = g_host->delayMemory().data();
    if (byte >= params && byte < params + sizeof(FxParamBlock))
        return "slot " + std::to_string((byte - params) / 4);
    if (byte >= state && byte < state + sizeof(FxStateBlock))
        return "state " + std::to_string((byte - state) / 4);
    if (byte >= delay && byte < delay + g_host->delayMemory().size())
        return "delay +" + std::to_string(byte - delay);
    return "foreign";
}

int slot_of(const float* slot) {
    const auto* base = reinterpret_cast<const uint8_t*>(g_host->params());
    const auto offset = reinterpret_cast<const uint8_t*>(slot) - base;
    // The check comes before the division, because an offset of -1 to -3 would otherwise be
    // truncated to slot 0.
    if (offset < 0 || offset >= static_cast<std::ptrdiff_t>(sizeof(FxParamBlock))) return -1;
    return static_cast<int>(offset / 4);
}

void record(std::string text) { g_host->calls.push_back(std::move(text)); }

void note_glide(const float* slot, float target) {
    const int s = slot_of(slot);
    // A glide on an address outside the parameter block stays in the call list but has no entry in
    // the arrays, which are indexed by slot.
    if (s < 0) return;
    // A later glide on the same slot replaces the earlier target; the full sequence is in calls.
    g_host->glideTarget[s] = target;
    g_host->glided[s] = true;
}

void svc_rampTo(float* slot, int32_t mode, float target, float time) {
    record("rampTo(" + where(slot) + ", " + std::to_string(mode) + ", " + expect::bits(target) +
           ", " + expect::bits(time) + ")");
    // The slot itself keeps its value, so a handler that reads it back sees the state before the
    // glide.
    note_glide(slot, target);
}

void svc_rampRate(float* slot, int32_t mode, float target, float rate) {
    record("rampRate(" + where(slot) + ", " + std::to_string(mode) + ", " + expect::bits(target) +
           ", " + expect::bits(rate) + ")");
    note_glide(slot, target);
}

void svc_rampTick(int32_t frame) { record("rampTick(" + std::to_string(frame) + ")"); }

void svc_postDelayed(FxRoutine routine, int32_t delay, uint32_t id) {
    record("postDelayed(" + routine_name(routine) + ", " + std::to_string(delay) + ", " +
           id_text(id) + ")");
    // The routine is queued and not called, so time passes only when a test decides to run it.
    g_host->posted.push_back(routine);
}

void svc_postDelayedHost(FxRoutine routine, int32_t delay, uint32_t id, FxHost* host) {
    record("postDelayedHost(" + routine_name(routine) + ", " + std::to_string(delay) + ", " +
           id_text(id) + (host == g_host->host() ? ", host)" : ", other host)"));
    g_host->posted.push_back(routine);
}

void svc_notifyOff(FxInstance* instance, FxHost* host) {
    // Both pointers must be the ones passed to the routine; otherwise the text can't match
    // expect::notifyOff.
    const bool own = instance == g_host->instance() && host == g_host->host();
    record(own ? "notifyOff(instance, host)" : "notifyOff(other)");
}

uint8_t svc_instanceBusy(uint32_t id) {
    record("instanceBusy(" + id_text(id) + ")");
    // Zero is the fixed answer here and in hostBusy, so the routines under test take the path for
    // an idle host.
    return 0;
}

int32_t svc_hostBusy() {
    record("hostBusy()");
    return 0;
}

float svc_mapCurve(int32_t steps, int32_t kind, int32_t index, float top, float bottom) {
    record("mapCurve(" + std::to_string(steps) + ", " + std::to_string(kind) + ", " +
           std::to_string(index) + ", " + expect::bits(top) + ", " + expect::bits(bottom) + ")");
    return g_host->mapCurve(steps, kind, index, top, bottom);
}

int32_t svc_getParam(uint32_t id, int32_t index) {
    // The instance's own id is left out to keep the expected text short. A different id is printed
    // and so breaks the match.
    record("getParam(" + (id == RecordingHost::kInstanceId ? std::string() : id_text(id) + ", ") +
           std::to_string(index) + ")");
    // The hook runs after the call is recorded and before the answer is read, so a test can
    // inspect memory, or even change the value, at this very question.
    if (g_host->onGetParam) g_host->onGetParam(index);
    // An index outside the table throws, and a negative one becomes a huge size_t and throws too.
    return g_host->values.at(static_cast<size_t>(index));
}

void svc_copyMem(void* dst, const void* src, uint64_t bytes) {
    record("copyMem(" + where(dst) + ", " + std::to_string(bytes) + ")");
    // The copy is really made, because later steps read the tables placed this way. The source is
    // not part of the recorded text.
    std::memcpy(dst, src, bytes);
}

void svc_fillMem(void* dst, int32_t value, uint64_t bytes) {
    record("fillMem(" + where(dst) + ", " + std::to_string(value) + ", " + std::to_string(bytes) +
           ")");
    std::memset(dst, value, bytes);
}

float svc_power(float base, float exponent) {
    record("power(" + expect::bits(base) + ", " + expect::bits(exponent) + ")");
    return g_host->power(base, exponent);
}

// Stand-ins for the host's curves: exact at both ends.
float default_map_curve(int32_t steps, int32_t kind, int32_t index, float top, float bottom) {
    // Testing index 0 first also covers a curve of one step, which would otherwise divide by zero
    // below.
    if (index == 0) return bottom;
    if (index == steps - 1) return top;
    const double t = static_cast<double>(index) / (steps - 1);
    // Kind 5 follows a quarter sine and rises faster at the start: halfway it gives about 0.71 of
    // the range, where the other kinds give 0.5.
    const double shaped = kind == 5 ? std::sin(t * std::numbers::pi / 2) : t;
    return static_cast<float>(bottom + (top - bottom) * shaped);
}

}  // namespace

void* module_symbol(const char* name) {
    void* p = dlsym(module_handle(), name);
    // A missing symbol ends the process with its name, so callers can use the result without a
    // check.
    if (!p) {
        std::fprintf(stderr, "module has no %s\n", name);
        std::abort();
    }
    return p;
}

RecordingHost::RecordingHost() : delay_(kDelayMemoryMinBytes) {
    g_host = this;
    mapCurve = default_map_curve;
    power = [](float base, float exponent) { return std::pow(base, exponent); };
    // These pointers lead into the vector's storage, and the instance below points to members of
    // this object. Resizing the vector or moving the host would leave them dangling.
    delayDesc_ = {delay_.data(), delay_.data() + delay_.size(),
                  static_cast<int32_t>(delay_.size())};
    instance_ = {kInstanceId, 0, &paramBlock_, &stateBlock_, &delayDesc_};
    host_.rampTo = svc_rampTo;
    host_.rampRate = svc_rampRate;
    host_.rampTick = svc_rampTick;
    host_.postDelayed = svc_postDelayed;
    host_.postDelayedHost = svc_postDelayedHost;
    host_.notifyOff = svc_notifyOff;
    host_.instanceBusy = svc_instanceBusy;
    host_.mapCurve = svc_mapCurve;
    host_.hostBusy = svc_hostBusy;
    host_.getParam = svc_getParam;
    host_.copyMem = svc_copyMem;
    host_.fillMem = svc_fillMem;
    host_.power = svc_power;
}

// After this the services have no host to write to, so no module routine may run until another
// RecordingHost is built.
RecordingHost::~RecordingHost() { g_host = nullptr; }

// Looks the routine up by its exported name and calls it at once on this host's own instance and
// service table.
void RecordingHost::run(const char* routine) { module_fn<FxRoutine>(routine)(&instance_, &host_); }

namespace expect {

// Comparing bits separates 0.0 from -0.0 and shows differences too small for a decimal print.
std::string bits(float v) { return hex(std::bit_cast<uint32_t>(v)); }

std::string getParam(int32_t index) { return "getParam(" + std::to_string(index) + ")"; }

std::string rampTo(int slot, float target) {
    // The 0 and glide::kTime are fixed parts of the expectation, so a handler that glides with
    // another mode or time fails the comparison.
    return "rampTo(slot " + std::to_string(slot) + ", 0, " + bits(target) + ", " +
           bits(glide::kTime) + ")";
}

std::string rampRate(int slot, float target, uint32_t rateBits) {
    return "rampRate(slot " + std::to_string(slot) + ", 0, " + bits(target) + ", " + hex(rateBits) +
           ")";
}

std::string mapCurve(int32_t steps, int32_t kind, int32_t index, float top, float bottom) {
    return "mapCurve(" + std::to_string(steps) + ", " + std::to_string(kind) + ", " +
           std::to_string(index) + ", " + bits(top) + ", " + bits(bottom) + ")";
}

std::string power(float base, float exponent) {
    return "power(" + bits(base) + ", " + bits(exponent) + ")";
}

std::string postDelayed(const char* routine, int32_t delay) {
    return "postDelayed(" + std::string(routine) + ", " + std::to_string(delay) + ", id)";
}

std::string postDelayedHost(const char* routine, int32_t delay) {
    // The closing words require the instance's own id and the very host table passed to the
    // routine.
    return "postDelayedHost(" + std::string(routine) + ", " + std::to_string(delay) + ", id, host)";
}

std::string notifyOff() { return "notifyOff(instance, host)"; }

}  // namespace expect

}  // namespace params_test
