/*
 * The ELF-style dynamic section that self_relocate walks. It lists no
 * relocation table, so the image's own relocation step does nothing. The
 * hash, string and symbol table addresses lie beyond the image: nothing
 * reads them.
 */

#define DT_NULL      0
#define DT_HASH      4
#define DT_STRTAB    5
#define DT_SYMTAB    6
#define DT_STRSZ     10
#define DT_SYMENT    11
#define DT_SYMBOLIC  16
#define DT_FLAGS     30
#define DT_GNU_HASH  0x6FFFFEF5
#define DF_SYMBOLIC  2

    .section .bootinfo.dynamic, "a"
    .balign 8
    .globl dynamic_section
    .hidden dynamic_section
dynamic_section:
    .quad DT_SYMBOLIC, 0
    .quad DT_HASH, 0x40B0
    .quad DT_GNU_HASH, 0x4148
    .quad DT_STRTAB, 0x4000
    .quad DT_SYMTAB, 0x3000
    .quad DT_STRSZ, 0xAA
    .quad DT_SYMENT, 0x18
    .quad DT_FLAGS, DF_SYMBOLIC
    .quad DT_NULL, 0

/* The dynamic section's RVA, kept in .data for tools; no code reads it. */
    .section .bootinfo.dynamic_rva, "aw"
    .balign 8
    .quad dynamic_section
