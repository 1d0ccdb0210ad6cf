// The host context: the block's audio buffer and the table of host services.
// FxHost is an array of pointer words; only the words named here are the
// module's business, the rest belong to the host.
#pragma once

#include <cstddef>
#include <cstdint>

struct FxInstance;
struct FxHost;

// The ABI's records are laid out in pointer words. On AArch64 and x86_64
// they are 8 bytes, and the module, a shared object, meets hosts built apart
// from it: every offset checked here is the 8-byte layout. wasm32 has 4-byte
// pointers (this toolchain has no 64-bit wasm); there the module and our
// engine are compiled from these headers and linked into one wasm module, so
// no record passes between separately built code, and the same checks hold
// in its 4-byte words.
inline constexpr size_t kAbiWord = sizeof(void*);
#if defined(__wasm32__)
static_assert(kAbiWord == 4);
#else
static_assert(kAbiWord == 8, "the host ABI is laid out in 8-byte pointer words");
#endif

// The audio block: 64 stereo frames, planar in audioBuffer (left 0..63, right
// 64..127), processed in place.
inline constexpr int kBlockFrames = 64;
inline constexpr int kBlockSamples = 2 * kBlockFrames;

// Curve kinds of mapCurve: a straight line, and a curve whose shape the host
// chooses (ours: an equal-power quarter sine).
inline constexpr int32_t kCurveLine = 0;
inline constexpr int32_t kCurveEqualPower = 5;

using FxRoutine = void (*)(FxInstance*, FxHost*);

using FxRampToFn = void (*)(float* slot, int32_t mode, float target, float time);
using FxRampRateFn = void (*)(float* slot, int32_t mode, float target, float rate);
using FxRampTickFn = void (*)(int32_t frame);
using FxPostDelayedFn = void (*)(FxRoutine routine, int32_t delay, uint32_t instanceId);
using FxPostDelayedHostFn = void (*)(FxRoutine routine, int32_t delay, uint32_t instanceId,
                                     FxHost* host);
using FxNotifyOffFn = void (*)(FxInstance* instance, FxHost* host);
using FxInstanceBusyFn = uint8_t (*)(uint32_t instanceId);
using FxMapCurveFn = float (*)(int32_t steps, int32_t kind, int32_t index, float top, float bottom);
using FxHostBusyFn = int32_t (*)();
using FxGetParamFn = int32_t (*)(uint32_t instanceId, int32_t param);
using FxCopyMemFn = void (*)(void* dst, const void* src, uint64_t bytes);
using FxFillMemFn = void (*)(void* dst, int32_t value, uint64_t bytes);
using FxPowerFn = float (*)(float base, float exponent);

struct FxHost {
    void* hostWord0;
    float* audioBuffer;  // word 1: one block, kBlockSamples floats
    void* hostWord2;
    FxRampToFn rampTo;      // word 3
    FxRampRateFn rampRate;  // word 4
    void* hostWords5to6[2];
    FxRampTickFn rampTick;  // word 7
    void* hostWords8to10[3];
    FxPostDelayedFn postDelayed;          // word 11
    FxPostDelayedHostFn postDelayedHost;  // word 12
    void* hostWords13to18[6];
    FxNotifyOffFn notifyOff;  // word 19
    void* hostWord20;
    FxInstanceBusyFn instanceBusy;  // word 21
    void* hostWords22to27[6];
    FxMapCurveFn mapCurve;  // word 28
    void* hostWords29to36[8];
    FxHostBusyFn hostBusy;  // word 37
    FxGetParamFn getParam;  // word 38
    void* hostWord39;
    FxCopyMemFn copyMem;  // word 40
    FxFillMemFn fillMem;  // word 41
    void* hostWords42to51[10];
    FxPowerFn power;  // word 52
};

static_assert(offsetof(FxHost, audioBuffer) == kAbiWord * 1);
static_assert(offsetof(FxHost, rampTo) == kAbiWord * 3);
static_assert(offsetof(FxHost, rampRate) == kAbiWord * 4);
static_assert(offsetof(FxHost, rampTick) == kAbiWord * 7);
static_assert(offsetof(FxHost, postDelayed) == kAbiWord * 11);
static_assert(offsetof(FxHost, postDelayedHost) == kAbiWord * 12);
static_assert(offsetof(FxHost, notifyOff) == kAbiWord * 19);
static_assert(offsetof(FxHost, instanceBusy) == kAbiWord * 21);
static_assert(offsetof(FxHost, mapCurve) == kAbiWord * 28);
static_assert(offsetof(FxHost, hostBusy) == kAbiWord * 37);
static_assert(offsetof(FxHost, getParam) == kAbiWord * 38);
static_assert(offsetof(FxHost, copyMem) == kAbiWord * 40);
static_assert(offsetof(FxHost, fillMem) == kAbiWord * 41);
static_assert(offsetof(FxHost, power) == kAbiWord * 52);
static_assert(sizeof(FxHost) == kAbiWord * 53);
