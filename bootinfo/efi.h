// UEFI structures that bootinfo reads, declared once with the layout UEFI
// firmware uses on AArch64 (LP64, 8-byte pointers). Shared by the
// image and by the test firmware that stands in for real firmware.
#pragma once

#include <stddef.h>
#include <stdint.h>

using EFI_STATUS = uint64_t;
using EFI_HANDLE = void*;
using CHAR16 = char16_t;
using BOOLEAN = uint8_t;
using UINTN = uint64_t;

// The top bit of a 64-bit status marks an error, so EFI_LOAD_ERROR is 0x8000000000000001. The
// callers here don't test this bit; they compare with EFI_SUCCESS, so a warning (nonzero with the
// bit clear) stops them too.
inline constexpr EFI_STATUS EFI_ERROR_BIT = 0x8000000000000000ull;
inline constexpr EFI_STATUS EFI_SUCCESS = 0;
// Returned by self_relocate when the dynamic section gives a relocation table address or an entry
// size but not both.
inline constexpr EFI_STATUS EFI_LOAD_ERROR = EFI_ERROR_BIT | 1;
// print_device_path returns this when the converter yields no text.
inline constexpr EFI_STATUS EFI_OUT_OF_RESOURCES = EFI_ERROR_BIT | 9;

// BOOLEAN is one byte in the firmware's calling interface, hence uint8_t constants in place of the
// C++ bool.
inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

// Open mode that just fetches the interface: print_report passes null agent and controller handles
// with it and needs no matching CloseProtocol.
inline constexpr uint32_t EFI_OPEN_PROTOCOL_GET_PROTOCOL = 2;

// scan_configuration_tables compares these as 16 raw bytes with memcmp, so the struct must have no
// padding and the first three fields must stay in the machine's little-endian order.
struct EFI_GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);

// Revision packs the major number in the upper 16 bits and the minor in the lower: 0x00020046 is 2
// and 70, which build_revision_text prints as 2.7.
struct EFI_TABLE_HEADER {
    uint64_t Signature;
    uint32_t Revision;
    uint32_t HeaderSize;
    uint32_t CRC32;
    uint32_t Reserved;
};
static_assert(offsetof(EFI_TABLE_HEADER, Revision) == 8);
static_assert(sizeof(EFI_TABLE_HEADER) == 24);

// Declared ahead because the function type below takes a pointer to the struct that in turn holds
// such a function.
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;
using EFI_TEXT_STRING = EFI_STATUS (*)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, const CHAR16* String);

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
    void* Reset;
    EFI_TEXT_STRING OutputString;
    void* TestString;
    void* QueryMode;
    void* SetMode;
    void* SetAttribute;
    void* ClearScreen;
    void* SetCursorPosition;
    void* EnableCursor;
    void* Mode;
};
static_assert(offsetof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, OutputString) == 8);

// Header of one node in a path. Length is two bytes, not a uint16_t, which keeps the struct's
// alignment at 1, so a node may start at any address.
struct EFI_DEVICE_PATH_PROTOCOL {
    uint8_t Type;
    uint8_t SubType;
    uint8_t Length[2];
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4);

using EFI_OPEN_PROTOCOL = EFI_STATUS (*)(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                         void** Interface, EFI_HANDLE AgentHandle,
                                         EFI_HANDLE ControllerHandle, uint32_t Attributes);
using EFI_LOCATE_PROTOCOL = EFI_STATUS (*)(const EFI_GUID* Protocol, void* Registration,
                                           void** Interface);
using EFI_FREE_POOL = EFI_STATUS (*)(void* Buffer);
using EFI_EXIT = EFI_STATUS (*)(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize,
                                CHAR16* ExitData);

// Only the services bootinfo calls are typed; the rest keep their slots.
struct EFI_BOOT_SERVICES {
    // The header fills 24 bytes, so the service pointers start at 0x18; six of them precede
    // FreePool, which puts it at 0x18 + 6 * 8 = 0x48.
    EFI_TABLE_HEADER Hdr;
    void* RaiseTPL;
    void* RestoreTPL;
    void* AllocatePages;
    void* FreePages;
    void* GetMemoryMap;
    void* AllocatePool;
    EFI_FREE_POOL FreePool;
    void* CreateEvent;
    void* SetTimer;
    void* WaitForEvent;
    void* SignalEvent;
    void* CloseEvent;
    void* CheckEvent;
    void* InstallProtocolInterface;
    void* ReinstallProtocolInterface;
    void* UninstallProtocolInterface;
    void* HandleProtocol;
    // Must stay although nothing uses it: without this slot, Exit, OpenProtocol and LocateProtocol
    // would each move down 8 bytes and calls would reach the wrong service.
    void* Reserved;
    void* RegisterProtocolNotify;
    void* LocateHandle;
    void* LocateDevicePath;
    void* InstallConfigurationTable;
    void* LoadImage;
    void* StartImage;
    EFI_EXIT Exit;
    void* UnloadImage;
    void* ExitBootServices;
    void* GetNextMonotonicCount;
    void* Stall;
    void* SetWatchdogTimer;
    void* ConnectController;
    void* DisconnectController;
    EFI_OPEN_PROTOCOL OpenProtocol;
    void* CloseProtocol;
    void* OpenProtocolInformation;
    void* ProtocolsPerHandle;
    void* LocateHandleBuffer;
    EFI_LOCATE_PROTOCOL LocateProtocol;
    void* InstallMultipleProtocolInterfaces;
    void* UninstallMultipleProtocolInterfaces;
    void* CalculateCrc32;
    void* CopyMem;
    void* SetMem;
    void* CreateEventEx;
};
static_assert(offsetof(EFI_BOOT_SERVICES, FreePool) == 0x48);
static_assert(offsetof(EFI_BOOT_SERVICES, Exit) == 0xD8);
static_assert(offsetof(EFI_BOOT_SERVICES, OpenProtocol) == 0x118);
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 0x140);
// 24 bytes of header plus 44 pointers of 8 bytes: 376, or 0x178.
static_assert(sizeof(EFI_BOOT_SERVICES) == 0x178);

struct EFI_CONFIGURATION_TABLE {
    EFI_GUID VendorGuid;
    void* VendorTable;
};
static_assert(offsetof(EFI_CONFIGURATION_TABLE, VendorTable) == 16);
// The firmware lays the entries out back to back, so indexing ConfigurationTable[i] depends on
// this size as its stride.
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == 24);

struct EFI_SYSTEM_TABLE {
    EFI_TABLE_HEADER Hdr;
    CHAR16* FirmwareVendor;
    // Four bytes of padding follow, since the next handle needs 8-byte alignment: it lands at 40,
    // not 36.
    uint32_t FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    void* ConIn;
    EFI_HANDLE ConsoleOutHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
    EFI_HANDLE StandardErrorHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
    void* RuntimeServices;
    EFI_BOOT_SERVICES* BootServices;
    // Bounds the scan of ConfigurationTable; with 0 the array is never read.
    UINTN NumberOfTableEntries;
    EFI_CONFIGURATION_TABLE* ConfigurationTable;
};
static_assert(offsetof(EFI_SYSTEM_TABLE, FirmwareRevision) == 32);
static_assert(offsetof(EFI_SYSTEM_TABLE, ConOut) == 64);
static_assert(offsetof(EFI_SYSTEM_TABLE, BootServices) == 96);
static_assert(offsetof(EFI_SYSTEM_TABLE, NumberOfTableEntries) == 104);
static_assert(offsetof(EFI_SYSTEM_TABLE, ConfigurationTable) == 112);
static_assert(sizeof(EFI_SYSTEM_TABLE) == 120);

struct EFI_LOADED_IMAGE_PROTOCOL {
    uint32_t Revision;
    EFI_HANDLE ParentHandle;
    EFI_SYSTEM_TABLE* SystemTable;
    // May be null; print_report then says so and still exits with EFI_SUCCESS.
    EFI_HANDLE DeviceHandle;
    EFI_DEVICE_PATH_PROTOCOL* FilePath;
    void* Reserved;
    uint32_t LoadOptionsSize;
    void* LoadOptions;
    void* ImageBase;
    uint64_t ImageSize;
    uint32_t ImageCodeType;
    uint32_t ImageDataType;
    void* Unload;
};
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, DeviceHandle) == 24);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, FilePath) == 32);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptionsSize) == 48);
static_assert(offsetof(EFI_LOADED_IMAGE_PROTOCOL, LoadOptions) == 56);
static_assert(sizeof(EFI_LOADED_IMAGE_PROTOCOL) == 96);

using EFI_DEVICE_PATH_TO_TEXT_PATH = CHAR16* (*)(const EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                                                 BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);

struct EFI_DEVICE_PATH_TO_TEXT_PROTOCOL {
    void* ConvertDeviceNodeToText;
    EFI_DEVICE_PATH_TO_TEXT_PATH ConvertDevicePathToText;
};
static_assert(offsetof(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL, ConvertDevicePathToText) == 8);
