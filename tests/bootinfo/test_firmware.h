// A scripted stand-in for UEFI firmware: it builds a system table whose
// console and boot services are functions of this test program, starts the
// mapped image through its entry point, and records what the image did.
#pragma once

#include <csetjmp>
#include <optional>
#include <string>
#include <vector>

#include "bootinfo/efi.h"
#include "image_file.h"

namespace bootinfo_test {

inline constexpr EFI_STATUS EFI_INVALID_PARAMETER = EFI_ERROR_BIT | 2;
inline constexpr EFI_STATUS EFI_UNSUPPORTED = EFI_ERROR_BIT | 3;
inline constexpr EFI_STATUS EFI_NOT_FOUND = EFI_ERROR_BIT | 14;

// GUIDs written out from their registry text form, independent of the image.
EFI_GUID guid(const char* text);
extern const EFI_GUID kDtbTableGuid;
extern const EFI_GUID kAcpi20TableGuid;
extern const EFI_GUID kSmbiosTableGuid;
extern const EFI_GUID kAcpi10TableGuid;
extern const EFI_GUID kSmbios3TableGuid;
extern const EFI_GUID kLoadedImageProtocolGuid;
extern const EFI_GUID kDevicePathToTextProtocolGuid;
extern const EFI_GUID kDevicePathProtocolGuid;

struct ExitCall {
    std::string handle;
    EFI_STATUS status;
    UINTN data_size;
    const CHAR16* data;
};

struct FirmwareScript {
    uint32_t revision = (2u << 16) | 70;
    std::vector<EFI_GUID> configuration_tables;
    EFI_STATUS open_loaded_image = EFI_SUCCESS;
    EFI_STATUS locate_device_path_to_text = EFI_SUCCESS;
    EFI_STATUS open_device_path = EFI_SUCCESS;
    bool has_file_path = true;
    bool has_device_handle = true;
    std::u16string file_path_text = u"\\EFI\\BOOT\\BOOTAA64.EFI";
    std::u16string device_path_text = u"PciRoot(0x0)/Pci(0x1,0x0)/HD(1,MBR,0x00000000,0x0,0x8000)";
    bool file_path_converts = true;
    bool device_path_converts = true;
    EFI_STATUS free_file_path_text = EFI_SUCCESS;
    EFI_STATUS free_device_path_text = EFI_SUCCESS;
    const void* load_options = nullptr;
    uint32_t load_options_size = 0;
    bool exit_returns = false;
};

struct FirmwareRecord {
    std::u16string console;              // every unit the image printed
    std::vector<std::u16string> pieces;  // one per OutputString call
    std::vector<std::string> calls;      // boot and protocol services, in order
    std::optional<ExitCall> exit;
    std::optional<EFI_STATUS> returned;  // what image_entry returned, if it did
    int foreign_console_calls = 0;       // OutputString with another This
    std::string console_text() const;    // the console as ASCII
};

// Starts the image once under the script.
FirmwareRecord run_image(const MappedImage& image, const FirmwareScript& script);

// The console text of a run that gets through every step, given the lines
// in the middle that the script decides.
std::string console_of_full_run(const std::string& middle);

}  // namespace bootinfo_test
