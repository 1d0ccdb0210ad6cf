// The image's entry point: relocate, then report.
#include "bootinfo.h"

// bootinfo.ld places this section at the first byte of .text.
extern "C" __attribute__((section(".text.image_entry"))) EFI_STATUS image_entry(
    EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
    // A failed relocation leaves the image unusable; nothing may run or print.
    EFI_STATUS status = self_relocate(image_base, dynamic_section);
    if (status != EFI_SUCCESS) {
        return status;
    }
    return print_report(ImageHandle, SystemTable);
}
