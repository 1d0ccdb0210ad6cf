/*
 * The hand-laid MS-DOS stub header, PE32+ headers and section table, at the
 * image's first byte. File offsets equal RVAs (bootinfo.ld links at 0), so
 * the layout symbols from the linker script are the header's values.
 */

#define IMAGE_FILE_MACHINE_ARM64         0xAA64
/* executable, line numbers, local symbols and debug info stripped, large
 * address aware; relocations are NOT stripped */
#define IMAGE_FILE_CHARACTERISTICS       0x022E
#define IMAGE_NT_OPTIONAL_HDR64_MAGIC    0x20B
#define IMAGE_SUBSYSTEM_EFI_APPLICATION  10
#define SECTION_ALIGNMENT                0x1000
#define FILE_ALIGNMENT                   0x200
#define NUMBER_OF_DATA_DIRECTORIES       6
#define AARCH64_NOP                      0xD503201F

#define SCN_RELOC_FLAGS  0x42000040   /* initialised data, discardable, readable */
#define SCN_TEXT_FLAGS   0x60000020   /* code, executable, readable */
#define SCN_DATA_FLAGS   0xC0000040   /* initialised data, readable, writable */

/* One 40-byte section header; no COFF relocations or line numbers. */
.macro section_header name, size, rva, flags
.Lsection_header_\@:
    .ascii "\name"
    .org .Lsection_header_\@ + 8
    .long \size                 /* VirtualSize */
    .long \rva                  /* VirtualAddress */
    .long \size                 /* SizeOfRawData */
    .long \rva                  /* PointerToRawData */
    .long 0                     /* PointerToRelocations */
    .long 0                     /* PointerToLinenumbers */
    .short 0                    /* NumberOfRelocations */
    .short 0                    /* NumberOfLinenumbers */
    .long \flags
.endm

    .section .bootinfo.header, "a"

dos_header:
    .ascii "MZ"
    .org dos_header + 0x38
    .ascii "ARMd"
    .long pe_signature - dos_header         /* e_lfanew */

pe_signature:
    .ascii "PE\0\0"

coff_header:
    .short IMAGE_FILE_MACHINE_ARM64
    .short (section_table_end - section_table) / 40   /* NumberOfSections */
    .long 0                                 /* TimeDateStamp */
    .long 0                                 /* PointerToSymbolTable */
    .long 0                                 /* NumberOfSymbols */
    .short optional_header_end - optional_header
    .short IMAGE_FILE_CHARACTERISTICS

optional_header:
    .short IMAGE_NT_OPTIONAL_HDR64_MAGIC
    .byte 2, 0x14                           /* linker version */
    .long text_size                         /* SizeOfCode */
    .long 0                                 /* SizeOfInitializedData */
    .long 0                                 /* SizeOfUninitializedData */
    .long image_entry                       /* AddressOfEntryPoint */
    .long text_start                        /* BaseOfCode */
    .quad 0                                 /* ImageBase */
    .long SECTION_ALIGNMENT
    .long FILE_ALIGNMENT
    .short 0, 0                             /* operating system version */
    .short 0, 0                             /* image version */
    .short 0, 0                             /* subsystem version */
    .long 0                                 /* Win32VersionValue */
    .long image_size                        /* SizeOfImage: end of .data, unrounded */
    .long headers_size                      /* SizeOfHeaders */
    .long 0                                 /* CheckSum */
    .short IMAGE_SUBSYSTEM_EFI_APPLICATION
    .short 0                                /* DllCharacteristics */
    .quad 0, 0                              /* stack reserve, commit */
    .quad 0, 0                              /* heap reserve, commit */
    .long 0                                 /* LoaderFlags */
    .long NUMBER_OF_DATA_DIRECTORIES
    /* export, import, resource, exception, certificate, base relocation:
     * the image imports and exports nothing and relocates itself */
    .rept NUMBER_OF_DATA_DIRECTORIES
    .long 0, 0
    .endr
optional_header_end:

section_table:
    section_header .reloc, 0, 0, SCN_RELOC_FLAGS
    section_header .text, text_size, text_start, SCN_TEXT_FLAGS
    section_header .data, data_size, data_start, SCN_DATA_FLAGS
section_table_end:

    .org dos_header + 0x170
    .rept (SECTION_ALIGNMENT - 0x170) / 4
    .long AARCH64_NOP
    .endr
