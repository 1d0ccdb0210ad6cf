// The exported block routines. On x86_64 each call takes the build for CPUs
// with AVX2 and FMA3 when this CPU has them, with the SSE4.1 and AVX that
// build also uses (and the system saves the AVX registers), and otherwise the
// build that any x86_64 CPU runs; both give the same bits. The choice is made
// once, when the module is loaded: SPINDRIFT_NO_AVX2=1 in the process's
// environment at its start makes it take the build for every CPU, so that
// tests and benchmarks can run that build on any machine.
#include "block.h"
#include "exports.h"
#if defined(__x86_64__)
#include <cpuid.h>

#include <cstdint>

#include "environment_entry.h"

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

// The module links against nothing, so it asks the kernel itself.
long system_call(long number, long a, long b, long c) {
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c)
                 : "rcx", "r11", "memory");
    return result;
}

// A file opened for reading, closed when it goes.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const char* path) {
        constexpr long kOpenat = 257, kCurrentDirectory = -100, kReadOnlyCloseOnExec = 0x80000;
        fd_ = system_call(kOpenat, kCurrentDirectory, reinterpret_cast<long>(path),
                          kReadOnlyCloseOnExec);
    }
    ~ReadOnlyFile() {
        constexpr long kClose = 3;
        if (fd_ >= 0) system_call(kClose, fd_, 0, 0);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Bytes read into to, 0 at the end, negative on an error (or if the open failed).
    long read(char* to, long count) {
        constexpr long kRead = 0;
        return fd_ < 0 ? fd_ : system_call(kRead, fd_, reinterpret_cast<long>(to), count);
    }

private:
    long fd_;
};

// Whether the process started with SPINDRIFT_NO_AVX2=1, in the environment
// as the kernel keeps it (without /proc, nothing is refused).
bool avx2_refused() {
    ReadOnlyFile environment("/proc/self/environ");
    EnvironmentEntryFinder finder("SPINDRIFT_NO_AVX2=1");
    char chunk[512];
    for (long n; (n = environment.read(chunk, sizeof chunk)) > 0;)
        finder.feed(chunk, static_cast<size_t>(n));
    return finder.found();
}

// Set once at load, before any call: until then, and if the loader never
// runs the module's initialisers, the build for every CPU.
bool useAvx2 = false;

[[gnu::constructor]] void choose_build() { useAvx2 = cpu_has_avx2_and_fma() && !avx2_refused(); }

bool use_avx2() { return useAvx2; }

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
FX_EXPORT void Fx_REV_PerticleR(FxInstance* instance, FxHost* host) {
    process_block(instance, host);
}
FX_EXPORT void Fx_SUB_Arena(FxInstance* instance, FxHost* host) { arena_block(instance, host); }
#endif
