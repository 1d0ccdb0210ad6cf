// The ELF records that self-relocation walks: dynamic section entries and
// relocation entries with addend, in their 64-bit standard layouts.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct Elf64_Dyn {
    int64_t d_tag;
    uint64_t d_val;
};
static_assert(sizeof(Elf64_Dyn) == 16);

struct Elf64_Rela {
    uint64_t r_offset;
    uint64_t r_info;  // low 32 bits: type, high 32 bits: symbol index
    int64_t r_addend;
};
static_assert(offsetof(Elf64_Rela, r_info) == 8);
static_assert(sizeof(Elf64_Rela) == 24);

inline constexpr int64_t DT_NULL = 0;
inline constexpr int64_t DT_RELA = 7;
inline constexpr int64_t DT_RELASZ = 8;
inline constexpr int64_t DT_RELAENT = 9;

inline constexpr uint32_t R_AARCH64_RELATIVE = 1027;
