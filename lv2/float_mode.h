// The module's arithmetic is defined in the IEEE 754 default mode: round to
// nearest, subnormals kept. Hosts often run their audio threads with
// flush-to-zero on, which would change its output bits; run() switches to the
// default mode and gives the host its own mode back on the way out.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace spindrift::lv2 {

#if defined(__x86_64__)
using FloatControl = uint32_t;                                // MXCSR
inline constexpr FloatControl kDefaultFloatControl = 0x1F80;  // exceptions masked, nearest
inline constexpr FloatControl kFlushToZeroBits = 0x8040;      // FTZ and DAZ
inline FloatControl float_control() { return _mm_getcsr(); }
inline void set_float_control(FloatControl c) { _mm_setcsr(c); }
#elif defined(__aarch64__)
using FloatControl = uint64_t;                              // FPCR
inline constexpr FloatControl kDefaultFloatControl = 0;     // nearest, no flushing, no traps
inline constexpr FloatControl kFlushToZeroBits = 1u << 24;  // FZ
inline FloatControl float_control() {
    FloatControl c;
    asm volatile("mrs %0, fpcr" : "=r"(c));
    return c;
}
inline void set_float_control(FloatControl c) { asm volatile("msr fpcr, %0" : : "r"(c)); }
#endif

class DefaultFloatMode {
public:
    DefaultFloatMode() : hosts_(float_control()) { set_float_control(kDefaultFloatControl); }
    ~DefaultFloatMode() { set_float_control(hosts_); }
    DefaultFloatMode(const DefaultFloatMode&) = delete;
    DefaultFloatMode& operator=(const DefaultFloatMode&) = delete;

private:
    FloatControl hosts_;
};

}  // namespace spindrift::lv2
