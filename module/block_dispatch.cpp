// The exported block routines. On x86_64 each call takes the build for CPUs
// with AVX2 and FMA3 when this CPU has them, with the SSE4.1 and AVX that
// build also uses (and the system saves the AVX registers), and otherwise the
// build that any x86_64 CPU runs; both give the same bits.
#include "block.h"
#include "exports.h"

#if defined(__x86_64__)
#include <cpuid.h>

#include <cstdint>

namespace isa_avx2 {
void process_block(FxInstance* instance, FxHost* host);
void arena_block(FxInstance* instance, FxHost* host);
}  // namespace isa_avx2

namespace {

bool cpu_has_avx2_and_fma() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned kFma = 1u << 12, kSse41 = 1u << 19, kOsxsave = 1u << 27, kAvx = 1u << 28;
    constexpr unsigned kNeeded = kFma | kSse41 | kOsxsave | kAvx;
    if ((ecx & kNeeded) != kNeeded) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned kAvx2 = 1u << 5;
    if ((ebx & kAvx2) == 0) return false;
    uint32_t low = 0, high = 0;
    asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    constexpr uint32_t kSseAndAvxState = 0x6;
    return (low & kSseAndAvxState) == kSseAndAvxState;
}

// Asked once per process; a race between first calls stores the same answer.
bool use_avx2() {
    static int known = 0;  // 0 not asked yet, 1 without, 2 with
    int answer = __atomic_load_n(&known, __ATOMIC_RELAXED);
    if (answer == 0) {
        answer = cpu_has_avx2_and_fma() ? 2 : 1;
        __atomic_store_n(&known, answer, __ATOMIC_RELAXED);
    }
    return answer == 2;
}

}  // namespace

FX_EXPORT void Fx_REV_PerticleR(FxInstance* instance, FxHost* host) {
    if (use_avx2()) isa_avx2::process_block(instance, host);
    else process_block(instance, host);
}

FX_EXPORT void Fx_SUB_Arena(FxInstance* instance, FxHost* host) {
    if (use_avx2()) isa_avx2::arena_block(instance, host);
    else arena_block(instance, host);
}
#else
FX_EXPORT void Fx_REV_PerticleR(FxInstance* instance, FxHost* host) { process_block(instance, host); }
FX_EXPORT void Fx_SUB_Arena(FxInstance* instance, FxHost* host) { arena_block(instance, host); }
#endif
