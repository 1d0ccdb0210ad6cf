// The byte routines the image carries, since it links against nothing.
// Built with -fno-tree-loop-distribute-patterns so that gcc keeps these loops
// as loops instead of turning them into calls to the routines themselves.
#include "bootinfo.h"

extern "C" int memcmp(const void* a, const void* b, size_t n) {
    const auto* pa = static_cast<const uint8_t*>(a);
    const auto* pb = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (pa[i] != pb[i]) {
            return pa[i] - pb[i];
        }
    }
    return 0;
}

// Upwards when the destination lies at or below the source, downwards
// otherwise, so that overlapping ranges copy correctly.
extern "C" void* memmove(void* dst, const void* src, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    const auto* s = static_cast<const uint8_t*>(src);
    if (d <= s) {
        for (size_t i = 0; i < n; ++i) {
            d[i] = s[i];
        }
    } else {
        for (size_t i = n; i > 0; --i) {
            d[i - 1] = s[i - 1];
        }
    }
    return dst;
}

extern "C" void* memcpy(void* dst, const void* src, size_t n) { return memmove(dst, src, n); }

extern "C" void* memset(void* dst, int value, size_t n) {
    auto* d = static_cast<uint8_t*>(dst);
    for (size_t i = 0; i < n; ++i) {
        d[i] = static_cast<uint8_t>(value);
    }
    return dst;
}
