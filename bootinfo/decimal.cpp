// Decimal digits of a 32-bit value by fixed-point multiplication: no
// division, which keeps the image free of any helper routine.
#include "bootinfo.h"

namespace {

// value / 10^9 in 4.60 fixed point: integer part of 2^60 / 10^9, its fraction
// rounded up to 28 bits, and half of 10^-9 (2^59 / 10^9 rounded down) so that
// truncating each digit rounds the whole correctly.
constexpr uint64_t kInverseBillionInteger = 1152921504;  // 0x44B82FA0
constexpr uint64_t kInverseBillionFraction = 162899245;  // 0x09B5A52D, over 2^28
constexpr uint64_t kHalfUnitRounding = 576460752;        // 0x225C17D0
constexpr int kFractionBits = 60;
constexpr uint64_t kFractionMask = (uint64_t{1} << kFractionBits) - 1;
constexpr int kMaxDigits = 10;

inline uint64_t to_billionths(uint32_t value) {
    uint64_t v = value;
    return v * kInverseBillionInteger + ((v * kInverseBillionFraction) >> 28) + kHalfUnitRounding;
}

}  // namespace

extern "C" void append_decimal(uint32_t value, CHAR16** cursor) {
    uint64_t x = to_billionths(value);
    bool written = false;
    for (int i = 0; i < kMaxDigits; ++i) {
        auto digit = static_cast<CHAR16>(x >> kFractionBits);
        if (digit != 0 || written) {
            *(*cursor)++ = static_cast<CHAR16>(u'0' + digit);
            written = true;
        }
        x = (x & kFractionMask) * 10;
    }
    if (!written) {
        *(*cursor)++ = u'0';
    }
    **cursor = 0;
}
