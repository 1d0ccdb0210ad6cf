/*
 * The hand-laid MS-DOS stub header, PE32+ headers and section table, at the
 * image's first byte. File offsets equal RVAs (bootinfo.ld links at 0), so
 * the layout symbols from the linker script are the header's values: every
 * size and address below that can come from the link does.
 */

/* COFF file header */
#define IMAGE_FILE_MACHINE_ARM64            0xAA64
#define IMAGE_FILE_EXECUTABLE_IMAGE         0x0002
#define IMAGE_FILE_LINE_NUMS_STRIPPED       0x0004
#define IMAGE_FILE_LOCAL_SYMS_STRIPPED      0x0008
#define IMAGE_FILE_LARGE_ADDRESS_AWARE      0x0020
#define IMAGE_FILE_DEBUG_STRIPPED           0x0200

/* The image relocates itself, so IMAGE_FILE_RELOCS_STRIPPED (0x0001) stays clear. */
#define IMAGE_FILE_CHARACTERISTICS \
    (IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_LINE_NUMS_STRIPPED | \
     IMAGE_FILE_LOCAL_SYMS_STRIPPED | IMAGE_FILE_LARGE_ADDRESS_AWARE | \
     IMAGE_FILE_DEBUG_STRIPPED)

/* PE32+ optional header */
#define IMAGE_NT_OPTIONAL_HDR64_MAGIC       0x20B
#define IMAGE_SUBSYSTEM_EFI_APPLICATION     10
/* None of IMAGE_DLLCHARACTERISTICS_* is set: no ASLR, NX or CFG claims. */
#define IMAGE_DLL_CHARACTERISTICS           0
/* The linker version the image reports; no loader looks at it. */
#define LINKER_VERSION_MAJOR                2
#define LINKER_VERSION_MINOR                0x14
/* bootinfo.ld places .text and .data on multiples of these. */
#define SECTION_ALIGNMENT                   0x1000
#define FILE_ALIGNMENT                      0x200

/* Section characteristics */
#define IMAGE_SCN_CNT_CODE                  0x00000020
#define IMAGE_SCN_CNT_INITIALIZED_DATA      0x00000040
#define IMAGE_SCN_MEM_DISCARDABLE           0x02000000
#define IMAGE_SCN_MEM_EXECUTE               0x20000000
#define IMAGE_SCN_MEM_READ                  0x40000000
#define IMAGE_SCN_MEM_WRITE                 0x80000000

#define SCN_RELOC_FLAGS \
    (IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_DISCARDABLE | IMAGE_SCN_MEM_READ)
#define SCN_TEXT_FLAGS \
    (IMAGE_SCN_CNT_CODE | IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_MEM_READ)
#define SCN_DATA_FLAGS \
    (IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE)

#define SECTION_HEADER_SIZE                 40
#define AARCH64_NOP                         0xD503201F

/* One 40-byte section header; no COFF relocations or line numbers. */
.macro section_header name, size, rva, flags
.Lsection_header_\@:
    .ascii "\name"
    .fill 8 - (. - .Lsection_header_\@), 1, 0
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

/* One data directory entry: the table's RVA and size. */
.macro data_directory rva=0, size=0
    .long \rva, \size
.endm

    .section .bootinfo.header, "a"

/*
 * 64 bytes, no DOS program behind them. The offsets are those of the MS-DOS
 * header's fields: the AArch64 boot image magic "ARMd" sits at 0x38, as in
 * the Linux arm64 image header, and e_lfanew, the PE header's offset, at 0x3C.
 */
dos_header:
    .ascii "MZ"
    .fill 0x38 - (. - dos_header), 1, 0
    .ascii "ARMd"
    .long pe_signature - dos_header         /* e_lfanew */

pe_signature:
    .ascii "PE\0\0"

coff_header:
    .short IMAGE_FILE_MACHINE_ARM64
    .short (section_table_end - section_table) / SECTION_HEADER_SIZE  /* NumberOfSections */
    .long 0                                 /* TimeDateStamp */
    .long 0                                 /* PointerToSymbolTable */
    .long 0                                 /* NumberOfSymbols */
    .short optional_header_end - optional_header
    .short IMAGE_FILE_CHARACTERISTICS

optional_header:
    .short IMAGE_NT_OPTIONAL_HDR64_MAGIC
    .byte LINKER_VERSION_MAJOR, LINKER_VERSION_MINOR
    .long text_size                         /* SizeOfCode */
    .long 0                                 /* SizeOfInitializedData */
    .long 0                                 /* SizeOfUninitializedData */
    .long image_entry                       /* AddressOfEntryPoint */
    .long text_start                        /* BaseOfCode */
    .quad 0                                 /* ImageBase: linked at 0 */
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
    .short IMAGE_DLL_CHARACTERISTICS
    .quad 0, 0                              /* stack reserve, commit */
    .quad 0, 0                              /* heap reserve, commit */
    .long 0                                 /* LoaderFlags */
    .long (data_directories_end - data_directories) / 8  /* NumberOfRvaAndSizes */
data_directories:
    data_directory                          /* export: nothing exported */
    data_directory                          /* import: nothing imported */
    data_directory                          /* resource: none */
    data_directory                          /* exception: none */
    data_directory                          /* certificate: unsigned */
    data_directory                          /* base relocation: the image relocates itself */
data_directories_end:
optional_header_end:

section_table:
    section_header .reloc, 0, 0, SCN_RELOC_FLAGS
    section_header .text, text_size, text_start, SCN_TEXT_FLAGS
    section_header .data, data_size, data_start, SCN_DATA_FLAGS
section_table_end:

/* From the section table's end to .text, which bootinfo.ld places at the
 * first section-aligned address. */
    .fill (SECTION_ALIGNMENT - (. - dos_header)) / 4, 4, AARCH64_NOP
