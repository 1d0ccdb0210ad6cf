/*
 * The image's layout. Linked at 0, so that every address is the RVA and the
 * file offset; all code reaches the image PC-relatively, so the image runs
 * wherever the firmware places it. objcopy -O binary then gives the file.
 */
OUTPUT_FORMAT("elf64-littleaarch64")
OUTPUT_ARCH(aarch64)
ENTRY(image_entry)

/* The headers take the first section alignment (0x1000, header.S); .text
 * and .data follow on the next two, .data file-aligned (0x200) in size. The
 * section sizes are fixed so that the image is 0x2200 bytes whatever the
 * code's size; the ASSERTs below say when it outgrows them. */
TEXT_RVA = 0x1000;
TEXT_SIZE = 0xC00;
DATA_RVA = 0x2000;
DATA_SIZE = 0x200;
/* The dynamic section's RVA in the image's fixed layout, which its .data
 * word gives tools (dynamic.S); the GUIDs start below it by their six 16-byte
 * entries and the 4 zero bytes after them. Code and strings that outgrow the
 * room below the GUIDs move both up. */
DYNAMIC_RVA = 0x1970;
GUIDS_RVA = DYNAMIC_RVA - 6 * 16 - 4;

SECTIONS
{
    . = 0;
    image_base = .;
    .header : { KEEP(*(.bootinfo.header)) }
    headers_size = SIZEOF(.header);
    ASSERT(headers_size == TEXT_RVA, "bootinfo: header.S must fill the headers up to .text")

    . = TEXT_RVA;
    text_start = .;
    .text : {
        KEEP(*(.text.image_entry))
        *(.text .text.*)
        *(.rodata .rodata.*)
        /* the GUIDs, then 4 zero bytes that align the dynamic section */
        . = MAX(ALIGN(8) + 4, GUIDS_RVA - TEXT_RVA);
        KEEP(*(SORT(.bootinfo.guid.*)))
        LONG(0)
        KEEP(*(.bootinfo.dynamic))
        ASSERT(. <= TEXT_SIZE, "bootinfo: .text overflows its 0xC00 bytes");
        . = TEXT_SIZE;
    } = 0
    text_size = SIZEOF(.text);

    . = DATA_RVA;
    data_start = .;
    .data : {
        KEEP(*(.bootinfo.dynamic_rva))
        *(.data .data.*)
        *(.bss .bss.* COMMON)
        ASSERT(. <= DATA_SIZE, "bootinfo: .data overflows its 0x200 bytes");
        . = DATA_SIZE;
    }
    data_size = SIZEOF(.data);
    image_size = .;

    /* Anything that would need the loader: the image has no loader. */
    .unexpected : { *(.got .got.* .plt .rela.* .dynamic .interp .dynsym .dynstr .hash .gnu.hash) }
    ASSERT(SIZEOF(.unexpected) == 0, "bootinfo: code needs load-time relocation or a GOT")

    /DISCARD/ : { *(.note .note.* .comment .eh_frame .eh_frame_hdr) }
}
