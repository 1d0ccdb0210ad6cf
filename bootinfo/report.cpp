// The firmware information report: greeting, UEFI revision, well-known
// configuration tables, load options, file path and boot device.
#include "bootinfo.h"

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console;
EFI_BOOT_SERVICES* boot_services;
EFI_SYSTEM_TABLE* system_table;

namespace {

// The longest revision text, 65535.6553.5, and its NUL.
constexpr int kRevisionUnits = 13;
// Load options are printed through this many units at a time, NUL included.
constexpr uint32_t kOptionsPieceUnits = 64;

EFI_STATUS exit_with(EFI_HANDLE ImageHandle, EFI_STATUS status) {
    boot_services->Exit(ImageHandle, status, 0, nullptr);
    return status;  // only if Exit came back
}

// major "." minor/10, then "." and the minor's last digit unless it is 0:
// 2.70 reads 2.7, 2.31 reads 2.3.1, 2.100 reads 2.10.
void build_revision_text(uint32_t revision, CHAR16 (&text)[kRevisionUnits]) {
    for (CHAR16& unit : text) {
        unit = 0;
    }
    CHAR16* cursor = text;
    append_decimal(revision >> 16, &cursor);
    *cursor++ = u'.';
    uint32_t minor = revision & 0xFFFF;
    if (minor < 10) {
        *cursor++ = u'0';
    }
    append_decimal(minor, &cursor);
    CHAR16* last_digit = cursor - 1;
    if (*last_digit == u'0') {
        *last_digit = 0;
    } else {
        *cursor = *last_digit;
        *last_digit = u'.';
    }
}

void scan_configuration_tables() {
    for (UINTN i = 0; i < system_table->NumberOfTableEntries; ++i) {
        const EFI_GUID* vendor = &system_table->ConfigurationTable[i].VendorGuid;
        if (memcmp(vendor, &EFI_DTB_TABLE_GUID, sizeof(EFI_GUID)) == 0) {
            print(u"Have device tree\r\n");
        }
        if (memcmp(vendor, &EFI_ACPI_20_TABLE_GUID, sizeof(EFI_GUID)) == 0) {
            print(u"Have ACPI 2.0 table\r\n");
        }
        if (memcmp(vendor, &SMBIOS_TABLE_GUID, sizeof(EFI_GUID)) == 0) {
            print(u"Have SMBIOS table\r\n");
        }
    }
}

// Prints what the buffer holds so far; empty pieces are not printed.
void flush_piece(CHAR16* piece, uint32_t length) {
    piece[length] = 0;
    if (length != 0) {
        print(piece);
    }
}

// The options are LoadOptionsSize bytes that need not hold a NUL, so they are
// never read past that size: copied unit by unit (byte-wise, as they need not
// be aligned) into a bounded buffer and printed a piece at a time, up to the
// first NUL unit. An odd trailing byte is no whole UCS-2 unit and is skipped.
void print_options_text(const uint8_t* bytes, uint32_t size) {
    CHAR16 piece[kOptionsPieceUnits];
    uint32_t length = 0;
    for (uint32_t i = 0; i + 1 < size; i += 2) {
        auto unit = static_cast<CHAR16>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0) {
            break;
        }
        piece[length++] = unit;
        if (length == kOptionsPieceUnits - 1) {
            flush_piece(piece, length);
            length = 0;
        }
    }
    flush_piece(piece, length);
}

void print_load_options(const EFI_LOADED_IMAGE_PROTOCOL& image) {
    print(u"Load options: ");
    if (image.LoadOptionsSize != 0 && image.LoadOptions != nullptr) {
        print_options_text(static_cast<const uint8_t*>(image.LoadOptions), image.LoadOptionsSize);
    } else {
        print(u"<none>");
    }
    print(u"\r\n");
}

}  // namespace

extern "C" EFI_STATUS print_report(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable) {
    console = SystemTable->ConOut;
    boot_services = SystemTable->BootServices;
    system_table = SystemTable;

    print(u"Hello, world!\r\n");
    CHAR16 revision[kRevisionUnits];
    build_revision_text(system_table->Hdr.Revision, revision);
    print(u"Running on UEFI ");
    print(revision);
    print(u"\r\n");
    scan_configuration_tables();

    EFI_LOADED_IMAGE_PROTOCOL* loaded_image = nullptr;
    EFI_STATUS status = boot_services->OpenProtocol(
        ImageHandle, &EFI_LOADED_IMAGE_PROTOCOL_GUID, reinterpret_cast<void**>(&loaded_image),
        nullptr, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    if (status != EFI_SUCCESS) {
        print(u"Cannot open loaded image protocol\r\n");
        return exit_with(ImageHandle, status);
    }
    print_load_options(*loaded_image);

    EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* converter = nullptr;
    status = boot_services->LocateProtocol(&EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, nullptr,
                                           reinterpret_cast<void**>(&converter));
    if (status != EFI_SUCCESS) {
        print(u"Cannot open device path to text protocol\r\n");
        return exit_with(ImageHandle, status);
    }

    print(u"File path: ");
    status = print_device_path(loaded_image->FilePath, converter);
    if (status != EFI_SUCCESS) {
        return exit_with(ImageHandle, status);
    }

    // Reported, yet not a failure: the image itself was found and printed.
    if (loaded_image->DeviceHandle == nullptr) {
        print(u"Missing device handle\r\n");
        return exit_with(ImageHandle, EFI_SUCCESS);
    }
    EFI_DEVICE_PATH_PROTOCOL* device_path = nullptr;
    status = boot_services->OpenProtocol(loaded_image->DeviceHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                         reinterpret_cast<void**>(&device_path), nullptr, nullptr,
                                         EFI_OPEN_PROTOCOL_GET_PROTOCOL);
    if (status != EFI_SUCCESS) {
        print(u"Missing device path for device handle\r\n");
        return exit_with(ImageHandle, status);
    }

    print(u"Boot device: ");
    return exit_with(ImageHandle, print_device_path(device_path, converter));
}
