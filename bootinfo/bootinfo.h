// The image's routines and its module variables. Everything is hidden, so
// that each reference to the image's own code and data is PC-relative.
#pragma once

#include "efi.h"
#include "elf_dynamic.h"

#pragma GCC visibility push(hidden)

extern "C" {

// Layout symbols from bootinfo.ld: the image's first byte and the dynamic
// section inside .text.
extern uint8_t image_base[];
extern const Elf64_Dyn dynamic_section[];

EFI_STATUS image_entry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
EFI_STATUS self_relocate(uint8_t* base, const Elf64_Dyn* dynamic);
EFI_STATUS print_report(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);
void append_decimal(uint32_t value, CHAR16** cursor);
EFI_STATUS print_device_path(const EFI_DEVICE_PATH_PROTOCOL* path,
                             EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* converter);

int memcmp(const void* a, const void* b, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memcpy(void* dst, const void* src, size_t n);
void* memset(void* dst, int value, size_t n);

// Written once at the start of the report.
extern EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console;
extern EFI_BOOT_SERVICES* boot_services;
extern EFI_SYSTEM_TABLE* system_table;

// In the UEFI byte layout, in this order, in .text (guids.cpp).
extern const EFI_GUID EFI_DTB_TABLE_GUID;
extern const EFI_GUID EFI_ACPI_20_TABLE_GUID;
extern const EFI_GUID SMBIOS_TABLE_GUID;
extern const EFI_GUID EFI_LOADED_IMAGE_PROTOCOL_GUID;
extern const EFI_GUID EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID;
extern const EFI_GUID EFI_DEVICE_PATH_PROTOCOL_GUID;

}  // extern "C"

// The console's status is of no use to the report.
inline void print(const CHAR16* text) { console->OutputString(console, text); }

#pragma GCC visibility pop
