// FNV-1a over 32-bit words, byte by byte from the least significant: a
// compact fingerprint of output bits for comparing the two builds.
#pragma once

#include <cstdint>

class Fnv1a {
public:
    void add(uint32_t word) {
        for (int b = 0; b < 4; ++b) {
            hash_ ^= (word >> (8 * b)) & 0xFF;
            hash_ *= 0x100000001B3ull;
        }
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};
