// Instance: the instance memory, the user's parameter values, and the calls
// into the module with the glides and the posted-routine queue around them.
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "engine_impl.h"

namespace spindrift {

namespace {

// Milliseconds of postDelayed / postDelayedHost, in frames.
constexpr int64_t kFramesPerMs = kSampleRate / 1000;
// At most this many blocks (ten seconds) for the switching to come to rest.
constexpr int kSettleBlocksMax = 10 * kSampleRate / kBlockFrames;

// Atomic, because different threads may create instances at the same time. Ids start at 1 and are
// not reused when an instance goes away.
uint32_t next_instance_id() {
    static std::atomic<uint32_t> next{1};
    return next.fetch_add(1);
}

// Runs inside the constructor's initialiser list, before the delay memory is allocated and before
// the instance is registered, so a refusal leaves nothing behind. The upper limit exists because
// the delay descriptor holds the size as an int32_t.
size_t checked_delay_bytes(const Module& module, size_t bytes) {
    if (bytes < static_cast<size_t>(kDelayMemoryMinBytes) || bytes % 4 != 0 ||
        bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw ModuleError("delay memory of " + std::to_string(bytes) + " bytes refused for " +
                          module.path() + ": it must be a multiple of 4 from " +
                          std::to_string(kDelayMemoryMinBytes) + " bytes up to 2^31");
    }
    return bytes;
}

// A negative maxValue means there is no upper limit. With a maxValue of 100, 130 becomes 100 and
// -5 becomes 0.
int32_t clamp_value(const FxParamDesc& d, int32_t value) {
    if (value < 0) return 0;
    if (d.maxValue >= 0 && value > d.maxValue) return d.maxValue;
    return value;
}

// "setParam: parameter index 8 is outside 0..7 (instance 3 of lib.so)".
void check_range(const Instance::Impl& m, const char* call, const char* what, int n, int count) {
    if (n >= 0 && n < count) return;
    throw EngineError(std::string(call) + ": " + what + " " + std::to_string(n) +
                      " is outside 0.." + std::to_string(count - 1) + " (instance " +
                      std::to_string(m.id) + " of " + m.module.path() + ")");
}

void check_index(const Instance::Impl& m, const char* call, int index) {
    check_range(m, call, "parameter index", index, static_cast<int>(fxparam::kCount));
}

void check_param_slot(const Instance::Impl& m, const char* call, int slot) {
    check_range(m, call, "param slot", slot, param::kCount);
}

void check_state_slot(const Instance::Impl& m, const char* call, int slot) {
    check_range(m, call, "state slot", slot, state::kCount);
}

}  // namespace

// The instance memory byte for byte, and the engine's own part beside it.
struct Instance::Impl::Saved {
    // The regions of saved_regions() end to end, without gaps.
    std::vector<uint8_t> memory;
    ParamValues values;
    float outputFader;
    // Glides and queue keep their entries in fixed arrays, so copying them either way allocates
    // nothing.
    detail::GlideSet glides;
    detail::PostQueue queue;
    uint64_t frames;
    bool hostBusy;
    bool instanceBusy;
    uint64_t notifyOffs;
    uint64_t postsRunAtOnce;
};

namespace {

// The regions saveState() copies, in the order it lays them out.
std::array<const detail::GuardedRegion*, 5> saved_regions(const Instance::Impl& m) {
    // The audio buffer is left out because process() overwrites it from the caller's block. The
    // records hold absolute addresses of the other regions, so a copy is only good for the
    // instance it was taken from.
    return {&m.recordMem, &m.paramMem, &m.stateMem, &m.delayDescMem, &m.delayMem};
}

}  // namespace

// The regions are built first, then the typed pointers into them, and the body links the records
// to each other. The regions never move afterwards, so these addresses hold for the life of the
// instance.
Instance::Impl::Impl(Module& m, const InstanceOptions& options)
    : module(m),
      id(next_instance_id()),
      recordMem(sizeof(FxInstance)),
      paramMem(sizeof(FxParamBlock)),
      stateMem(sizeof(FxStateBlock)),
      delayDescMem(sizeof(FxDelayMemory)),
      delayMem(checked_delay_bytes(m, options.delayMemoryBytes)),
      audioMem(kBlockSamples * sizeof(float)),
      rec(recordMem.as<FxInstance>()),
      params(paramMem.as<FxParamBlock>()),
      state(stateMem.as<FxStateBlock>()),
      delay(delayDescMem.as<FxDelayMemory>()),
      audio(audioMem.as<float>()),
      outputFader(options.outputFader) {
    rec->instanceId = id;
    rec->paramBlock = params;
    rec->stateBlock = state;
    rec->delayMemory = delay;
    delay->base = delayMem.data();
    // One past the last usable byte, which is where the guard begins.
    delay->end = delayMem.data() + delayMem.size();
    delay->size = static_cast<int32_t>(delayMem.size());
    host.audioBuffer = audio;
    detail::install_services(host);
    for (size_t n = 0; n < fxparam::kCount; ++n) values[n] = module.desc(int(n)).defaultValue;
    // Last, so that a lookup by id finds an instance whose records and host table are filled in.
    detail::register_instance(id, this);
}

// The body runs before the members are destroyed, so the id is gone from the registry while the
// memory still exists.
Instance::Impl::~Impl() { detail::unregister_instance(id); }

// Every call into the module from this file passes through here, so each one runs with its
// instance marked as current and has its guards checked on return. A null routine is skipped,
// which lets callers pass optional routines straight from a descriptor. Calls can nest, as post()
// shows.
void Instance::Impl::call_module(FxRoutine routine, FxHost* h) {
    if (routine == nullptr) return;
    detail::CurrentInstance current(this, h);
    routine(rec, h);
    check_guards();
}

// Where a write past a region cannot fault, it stops the program here, as the
// fault would.
void Instance::Impl::check_guards() const {
    // Outside wasm intact() is constantly true and the loop finds nothing; there the guard page
    // itself has stopped the write.
    const std::pair<const detail::GuardedRegion*, const char*> regions[] = {
        {&recordMem, "instance record"}, {&paramMem, "parameter block"},
        {&stateMem, "state block"},      {&delayDescMem, "delay descriptor"},
        {&delayMem, "delay memory"},     {&audioMem, "audio buffer"}};
    for (const auto& [region, name] : regions) {
        if (region->intact()) continue;
        std::fprintf(stderr, "engine: instance %u of %s wrote past the end of its %s\n", id,
                     module.path().c_str(), name);
        std::abort();
    }
}

// The delay counts from the start of the current block, at 48 frames per millisecond, and is
// widened to 64 bits before the multiplication. Posted at frame 0 with 10 ms, a routine is due at
// frame 480 and runs at the start of the block at 512, since process() looks at the queue once per
// block. A negative delay counts as 0, which still means the next look at the queue, not at once.
void Instance::Impl::post(FxRoutine routine, int32_t delayMs, FxHost* h) {
    const int64_t delayFrames = delayMs < 0 ? 0 : int64_t{delayMs} * kFramesPerMs;
    if (!queue.push(frames + static_cast<uint64_t>(delayFrames), routine, h)) {
        // Full: losing a call would leave the effect half switched; run it now.
        ++postsRunAtOnce;
        // This call is nested inside the routine that posted it, before that routine has returned.
        call_module(routine, h);
    }
}

// Only the exact start of a slot counts: an address in the middle of one gives -1, like an address
// outside the block. The comparison uses integers because the address may belong to an unrelated
// object.
int Instance::Impl::slot_of(const void* address) const {
    const auto a = reinterpret_cast<uintptr_t>(address);
    const auto base = reinterpret_cast<uintptr_t>(params);
    if (a < base || a >= base + sizeof(FxParamBlock) || (a - base) % sizeof(FxSlot) != 0) {
        return -1;
    }
    return static_cast<int>((a - base) / sizeof(FxSlot));
}

void Instance::Impl::release_glides(const void* dst, uint64_t bytes) {
    // Without this, an empty write at the start of the block would compute its last slot from an
    // address below the block.
    if (bytes == 0) return;
    const auto a = reinterpret_cast<uintptr_t>(dst);
    const auto base = reinterpret_cast<uintptr_t>(params);
    const uintptr_t end = base + sizeof(FxParamBlock);
    if (a >= end || a + bytes <= base) return;
    // The range is clipped to the block, then widened to whole slots: the last slot comes from the
    // last byte written, to - 1. A write two slots long starting at slot 3 releases 3 and 4, and
    // one that touches only part of a slot releases that slot too.
    const uintptr_t from = a < base ? base : a;
    const uintptr_t to = a + bytes > end ? end : a + bytes;
    glides.release(static_cast<int>((from - base) / sizeof(FxSlot)),
                   static_cast<int>((to - 1 - base) / sizeof(FxSlot)));
}

void Instance::Impl::record(ServiceCall&& call) { calls.push_back(std::move(call)); }

Instance::Instance(Module& module, InstanceOptions options)
    : impl_(std::make_unique<Impl>(module, options)) {}

Instance::~Instance() = default;

void Instance::init() {
    impl_->call_module(impl_->module.desc(fxparam::kEntry).editRoutine, &impl_->host);
    // Stored after the initialiser has run, so the host's value stands whatever the initialiser
    // left in the slot.
    impl_->params->slot[param::outputFader].f = impl_->outputFader;
}

// The other values must be in place before init(), so that the initialiser can find them. With
// On/Off stored as 0, the closing setParam() sees a change and runs the edit routine; when the
// wanted value is itself 0, nothing changes and no routine runs.
void Instance::start(const ParamValues& values) {
    for (int n = 0; n < static_cast<int>(fxparam::kCount); ++n) {
        setParamQuietly(n, n == fxparam::kOnOff ? 0 : values[static_cast<size_t>(n)]);
    }
    init();
    setParam(fxparam::kOnOff, values[fxparam::kOnOff]);
}

bool Instance::startSettled(const ParamValues& values) {
    start(values);
    std::array<float, kBlockSamples> silence{};
    // The limit is 10 * 48000 / 64 = 7500 blocks. An instance already at rest processes none.
    for (int b = 0; b < kSettleBlocksMax && switching(); ++b) {
        // process() works in place and leaves its output here, so the input must be silenced again
        // for each block.
        silence.fill(0.0f);
        process(silence.data());
    }
    return !switching();
}

namespace {

// The engine's own part of the state, from an instance to its saved copy or
// back: both name the fields alike.
template <class From, class To>
void copy_engine_part(const From& from, To& to) {
    // The same assignments serve both directions. A field added to Impl that must survive a
    // restore needs a line here and a member in Saved.
    to.values = from.values;
    to.outputFader = from.outputFader;
    to.glides = from.glides;
    to.queue = from.queue;
    to.frames = from.frames;
    to.hostBusy = from.hostBusy;
    to.instanceBusy = from.instanceBusy;
    to.notifyOffs = from.notifyOffs;
    to.postsRunAtOnce = from.postsRunAtOnce;
}

}  // namespace

void Instance::saveState() {
    Impl& m = *impl_;
    // Region sizes are fixed, so later calls reuse this buffer and replace the earlier copy.
    if (!m.saved) {
        size_t bytes = 0;
        for (const detail::GuardedRegion* r : saved_regions(m)) bytes += r->size();
        m.saved = std::make_unique<Impl::Saved>();
        m.saved->memory.resize(bytes);
    }
    uint8_t* to = m.saved->memory.data();
    for (const detail::GuardedRegion* r : saved_regions(m)) {
        std::memcpy(to, r->data(), r->size());
        to += r->size();
    }
    copy_engine_part(m, *m.saved);
}

// Copies in the order saveState() used, since both walk saved_regions(). The addresses inside the
// records come back too and still fit, as the regions have not moved. The saved copy stays
// untouched and can be put back again.
bool Instance::restoreState() {
    Impl& m = *impl_;
    if (!m.saved) return false;
    const uint8_t* from = m.saved->memory.data();
    for (const detail::GuardedRegion* r : saved_regions(m)) {
        std::memcpy(r->data(), from, r->size());
        from += r->size();
    }
    copy_engine_part(*m.saved, m);
    return true;
}

bool Instance::switching() const {
    if (impl_->queue.size() > 0) return true;
    for (int slot = 0; slot < param::kCount; ++slot) {
        if (impl_->glides.gliding(slot)) return true;
    }
    return false;
}

void Instance::setParam(int index, int32_t value) {
    check_index(*impl_, __func__, index);
    const int32_t old = impl_->values[static_cast<size_t>(index)];
    setParamQuietly(index, value);
    // The comparison uses the stored value, after clamping: with a maxValue of 100 and 100 already
    // stored, setting 130 changes nothing and calls nothing.
    if (index != fxparam::kEntry && impl_->values[static_cast<size_t>(index)] != old) {
        callEdit(index);
    }
}

int32_t Instance::param(int index) const {
    check_index(*impl_, __func__, index);
    return impl_->values[static_cast<size_t>(index)];
}

void Instance::setParamQuietly(int index, int32_t value) {
    check_index(*impl_, __func__, index);
    impl_->values[static_cast<size_t>(index)] = clamp_value(impl_->module.desc(index), value);
}

// Runs the routine whether or not the value changed. For the entry record this is the initialiser,
// without the outputFader store that init() adds.
void Instance::callEdit(int index) {
    check_index(*impl_, __func__, index);
    impl_->call_module(impl_->module.desc(index).editRoutine, &impl_->host);
}

void Instance::call(FxRoutine routine) { impl_->call_module(routine, &impl_->host); }

void Instance::mute() { impl_->call_module(impl_->module.package().muteRoutine, &impl_->host); }

// The value is kept beside the slot so that a later init() can store it again. A glide running on
// the slot finds other bits there at its next pass and drops out.
void Instance::setOutputFader(float value) {
    impl_->outputFader = value;
    impl_->params->slot[param::outputFader].f = value;
}

float Instance::outputFader() const { return impl_->outputFader; }

// The module works on its own guarded buffer, so the block is copied in first and out last. Posted
// routines run before the process routine, so what they switch takes effect in this same block.
void Instance::process(float* block) {
    Impl& m = *impl_;
    std::memcpy(m.audio, block, kBlockSamples * sizeof(float));
    // A routine posted by one of these calls waits for the next block even with no delay, because
    // run_due() takes only entries posted before it began. That keeps a routine that reposts
    // itself from looping here.
    m.queue.run_due(m.frames,
                    [&](const detail::PostQueue::Entry& e) { m.call_module(e.routine, e.host); });
    m.call_module(m.module.desc(fxparam::kEntry).processRoutine, &m.host);
    // Only after the process routine: its ticks count from the glides' elapsed frames at the start
    // of the block. Glides the routine never ticked are brought up to date here as well.
    m.glides.advance(m.params->slot, kBlockFrames);
    // Moved on last, so that delays posted during the block count from its first frame.
    m.frames += kBlockFrames;
    std::memcpy(block, m.audio, kBlockSamples * sizeof(float));
}

uint64_t Instance::framesProcessed() const { return impl_->frames; }
size_t Instance::pendingPosts() const { return impl_->queue.size(); }
uint64_t Instance::postsRunAtOnce() const { return impl_->postsRunAtOnce; }

void Instance::setHostBusy(bool busy) { impl_->hostBusy = busy; }
void Instance::setInstanceBusy(bool busy) { impl_->instanceBusy = busy; }
uint64_t Instance::notifyOffCount() const { return impl_->notifyOffs; }

bool Instance::gliding(int slot) const {
    check_param_slot(*impl_, __func__, slot);
    return impl_->glides.gliding(slot);
}

float Instance::glideTarget(int slot) const {
    check_param_slot(*impl_, __func__, slot);
    // 0 when the slot has no glide, which a glide towards 0 returns as well; gliding() tells them
    // apart.
    return impl_->glides.target(slot);
}

// Switching recording on or off keeps the calls gathered so far; clearCalls() empties them.
void Instance::recordCalls(bool on, bool withTicks) {
    impl_->recordOn = on;
    impl_->recordTicks = withTicks;
}

// A reference to the live list: it changes as further calls are recorded or cleared.
const std::vector<ServiceCall>& Instance::calls() const { return impl_->calls; }
void Instance::clearCalls() { impl_->calls.clear(); }

FxInstance* Instance::record() { return impl_->rec; }
FxHost* Instance::host() { return &impl_->host; }
FxParamBlock* Instance::params() { return impl_->params; }
FxStateBlock* Instance::state() { return impl_->state; }
uint8_t* Instance::delayBase() { return impl_->delayMem.data(); }
size_t Instance::delaySize() const { return impl_->delayMem.size(); }
float* Instance::audioBuffer() { return impl_->audio; }
uint32_t Instance::id() const { return impl_->id; }

// This and the next two read the same slot as float, integer or raw bits, without converting. An
// index outside the block throws an EngineError.
float Instance::slotF(int slot) const {
    check_param_slot(*impl_, __func__, slot);
    return impl_->params->slot[slot].f;
}

int32_t Instance::slotI(int slot) const {
    check_param_slot(*impl_, __func__, slot);
    return impl_->params->slot[slot].i;
}

uint32_t Instance::slotBits(int slot) const {
    check_param_slot(*impl_, __func__, slot);
    // The bits tell apart what a float comparison cannot, such as 0.0 and -0.0.
    return impl_->params->slot[slot].u;
}

float Instance::stateF(int slot) const {
    check_state_slot(*impl_, __func__, slot);
    return impl_->state->slot[slot].f;
}

int32_t Instance::stateI(int slot) const {
    check_state_slot(*impl_, __func__, slot);
    return impl_->state->slot[slot].i;
}

}  // namespace spindrift
