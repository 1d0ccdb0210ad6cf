/*
 * Runs the mapped image against tables whose function pointers lead back into this program.
 * run_image puts a Firmware on its stack, lets build_tables wire it up, publishes it through
 * `active` and calls the entry point; the services then answer from the script and log into the
 * record. Control comes back either by a normal return or by a longjmp out of the Exit service.
 * Because `active` is one plain global, runs must not nest or overlap in threads, and the services
 * and naming helpers that read it need a run in progress.
 */
#include "test_firmware.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace bootinfo_test {

// The first three groups become integers, while the last eight bytes keep their text order. For
// kDtbTableGuid, Data1 is 0xb1b621d5, Data4[0] is 0x83 and Data4[1] is 0x0b.
EFI_GUID guid(const char* text) {
    unsigned d1, d2, d3, b[8];
    // %x stores a full unsigned int, so the fields are read into wide variables and narrowed
    // afterwards. Scanning straight into the 16-bit and 8-bit members would overwrite their
    // neighbours.
    if (std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &b[0], &b[1],
                    &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]) != 11) {
        // The constants below call this during static initialization, where nothing can catch the
        // exception, so a malformed literal ends the program at startup.
        throw std::invalid_argument(text);
    }
    EFI_GUID g{d1, static_cast<uint16_t>(d2), static_cast<uint16_t>(d3), {}};
    for (int i = 0; i < 8; ++i) {
        g.Data4[i] = static_cast<uint8_t>(b[i]);
    }
    return g;
}

// These constants are filled in at run time, so a static initializer in another source file must
// not read them: the order between files is not fixed.
const EFI_GUID kDtbTableGuid = guid("b1b621d5-f19c-41a5-830b-d9152c69aae0");
const EFI_GUID kAcpi20TableGuid = guid("8868e871-e4f1-11d3-bc22-0080c73c8881");
const EFI_GUID kSmbiosTableGuid = guid("eb9d2d31-2d88-11d3-9a16-0090273fc14d");
const EFI_GUID kAcpi10TableGuid = guid("eb9d2d30-2d88-11d3-9a16-0090273fc14d");
const EFI_GUID kSmbios3TableGuid = guid("f2fd1544-9794-4a2c-992e-e5bbcf20e394");
const EFI_GUID kLoadedImageProtocolGuid = guid("5b1b31a1-9562-11d2-8e3f-00a0c969723b");
const EFI_GUID kDevicePathToTextProtocolGuid = guid("8b843e20-8132-4852-90cc-551a4e4a7f1c");
const EFI_GUID kDevicePathProtocolGuid = guid("09576e91-6d3f-11d2-8e39-00a0c969723b");

// Works unit by unit, so a surrogate pair shows up as two question marks and the length always
// equals that of the recorded console.
std::string FirmwareRecord::console_text() const {
    std::string text;
    for (char16_t unit : console) {
        text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return text;
}

// The version and both paths repeat the defaults of FirmwareScript: revision (2 << 16) | 70 prints
// as 2.7. A script that changes the revision or either text needs its own expected string.
std::string console_of_full_run(const std::string& middle) {
    return "Hello, world!\r\nRunning on UEFI 2.7\r\n" + middle +
           "File path: \\EFI\\BOOT\\BOOTAA64.EFI\r\n"
           "Boot device: PciRoot(0x0)/Pci(0x1,0x0)/HD(1,MBR,0x00000000,0x0,0x8000)\r\n";
}

namespace {

// Everything one run needs: the records the image reads, the script and
// what is recorded. The services reach it through `active`.
struct Firmware {
    // Both are held by reference, so the script and the record must outlive this object.
    Firmware(const FirmwareScript& s, FirmwareRecord& r) : script(s), record(r) {}

    const FirmwareScript& script;
    FirmwareRecord& record;
    EFI_SYSTEM_TABLE system_table{};
    EFI_BOOT_SERVICES boot_services{};
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL console{};
    std::vector<EFI_CONFIGURATION_TABLE> tables;
    EFI_LOADED_IMAGE_PROTOCOL loaded_image{};
    EFI_DEVICE_PATH_TO_TEXT_PROTOCOL to_text{};
    // The services here tell the two nodes apart by address and do not read their contents. The
    // length bytes {4, 0} are little-endian for 4, the size of a bare node header.
    EFI_DEVICE_PATH_PROTOCOL file_path{4, 4, {4, 0}};
    EFI_DEVICE_PATH_PROTOCOL device_path{2, 1, {4, 0}};
    std::u16string file_path_text;    // handed out, to be freed
    std::u16string device_path_text;  // handed out, to be freed
    // Handles are opaque to the image, so the address of any distinct object will do; the values
    // are not used.
    int image_handle_object = 0;
    int device_handle_object = 0;
    std::jmp_buf exit_jump;
};

// Service signatures such as FreePool carry no context argument, so this pointer is how they find
// the current run.
Firmware* active = nullptr;

std::string handle_name(EFI_HANDLE handle) {
    if (handle == nullptr) return "NULL";
    if (handle == &active->image_handle_object) return "image";
    if (handle == &active->device_handle_object) return "device";
    return "unknown-handle";
}

// Compares contents, not addresses, because the image passes its own copies of the GUIDs. The
// lambda reads through g and may be called only after the null check.
std::string guid_name(const EFI_GUID* g) {
    auto same = [g](const EFI_GUID& known) { return std::memcmp(g, &known, sizeof known) == 0; };
    if (g == nullptr) return "NULL";
    if (same(kLoadedImageProtocolGuid)) return "LOADED_IMAGE";
    if (same(kDevicePathToTextProtocolGuid)) return "DEVICE_PATH_TO_TEXT";
    if (same(kDevicePathProtocolGuid)) return "DEVICE_PATH";
    return "unknown-guid";
}

// Matches by address, so the log shows whether the image passed back the very pointer it was
// given. A copy with equal text would be logged as unknown-pointer.
std::string pointer_name(const void* p) {
    if (p == nullptr) return "NULL";
    if (p == &active->file_path) return "file_path";
    if (p == &active->device_path) return "device_path";
    if (p == active->file_path_text.data()) return "file_path_text";
    if (p == active->device_path_text.data()) return "device_path_text";
    return "unknown-pointer";
}

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// A wrong This pointer is counted but the text is still recorded, so a test can check the two
// separately. Console output does not go into `calls`; `pieces` keeps the boundaries between
// calls.
EFI_STATUS output_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text) {
    if (self != &active->console) {
        ++active->record.foreign_console_calls;
    }
    std::u16string piece(text);
    active->record.console += piece;
    active->record.pieces.push_back(piece);
    return EFI_SUCCESS;
}

EFI_STATUS open_protocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface,
                         EFI_HANDLE agent, EFI_HANDLE controller, uint32_t attributes) {
    Firmware& fw = *active;
    // Logged before any decision, so refused calls appear too. Agent, controller and attributes do
    // not affect the answer; a test has to check them in the log.
    fw.record.calls.push_back("OpenProtocol(" + handle_name(handle) + ", " + guid_name(protocol) +
                              ", " + (interface ? "out" : "NULL") + ", " + handle_name(agent) +
                              ", " + handle_name(controller) + ", " + std::to_string(attributes) +
                              ")");
    if (handle == &fw.image_handle_object && guid_name(protocol) == "LOADED_IMAGE") {
        // A scripted failure returns before the out pointer is written, so the image's variable
        // keeps whatever it held.
        if (fw.script.open_loaded_image != EFI_SUCCESS) return fw.script.open_loaded_image;
        *interface = &fw.loaded_image;
        return EFI_SUCCESS;
    }
    if (handle == &fw.device_handle_object && guid_name(protocol) == "DEVICE_PATH") {
        if (fw.script.open_device_path != EFI_SUCCESS) return fw.script.open_device_path;
        *interface = &fw.device_path;
        return EFI_SUCCESS;
    }
    return EFI_UNSUPPORTED;
}

EFI_STATUS locate_protocol(const EFI_GUID* protocol, void* registration, void** interface) {
    Firmware& fw = *active;
    fw.record.calls.push_back("LocateProtocol(" + guid_name(protocol) + ", " +
                              pointer_name(registration) + ", " + (interface ? "out" : "NULL") +
                              ")");
    if (guid_name(protocol) != "DEVICE_PATH_TO_TEXT") return EFI_NOT_FOUND;
    if (fw.script.locate_device_path_to_text != EFI_SUCCESS)
        return fw.script.locate_device_path_to_text;
    *interface = &fw.to_text;
    return EFI_SUCCESS;
}

// Returns storage owned by the Firmware, not a new allocation. A null result stands for a failed
// conversion and comes from the script or from a path that is neither of the two known nodes.
CHAR16* convert_device_path_to_text(const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN display_only,
                                    BOOLEAN allow_shortcuts) {
    Firmware& fw = *active;
    fw.record.calls.push_back("ConvertDevicePathToText(" + pointer_name(path) + ", " +
                              std::to_string(display_only) + ", " +
                              std::to_string(allow_shortcuts) + ")");
    if (path == &fw.file_path && fw.script.file_path_converts) return fw.file_path_text.data();
    if (path == &fw.device_path && fw.script.device_path_converts)
        return fw.device_path_text.data();
    return nullptr;
}

// Releases nothing, since the texts belong to strings inside the Firmware. Freeing one twice
// therefore does no harm here but leaves two entries in the log.
EFI_STATUS free_pool(void* buffer) {
    Firmware& fw = *active;
    fw.record.calls.push_back("FreePool(" + pointer_name(buffer) + ")");
    if (buffer == fw.file_path_text.data()) return fw.script.free_file_path_text;
    if (buffer == fw.device_path_text.data()) return fw.script.free_device_path_text;
    return EFI_INVALID_PARAMETER;
}

EFI_STATUS exit_image(EFI_HANDLE handle, EFI_STATUS status, UINTN data_size, CHAR16* data) {
    Firmware& fw = *active;
    fw.record.calls.push_back("Exit(" + handle_name(handle) + ", " + hex(status) + ", " +
                              std::to_string(data_size) + ", " + pointer_name(data) + ")");
    // The data pointer is stored as it is, so the text behind it is not preserved with the record.
    fw.record.exit = ExitCall{handle_name(handle), status, data_size, data};
    // With exit_returns set the image carries on after Exit, so a record can hold both `exit` and
    // `returned`.
    if (fw.script.exit_returns) return EFI_SUCCESS;
    // longjmp runs no destructors. The temporaries above are gone by now because they end with
    // their statements; a local std::string in this function would still be alive and must not be
    // added.
    std::longjmp(fw.exit_jump, 1);
}

EFI_STATUS unexpected_service() {
    active->record.calls.push_back("unexpected service");
    return EFI_UNSUPPORTED;
}

// Stores addresses of fw's own members in the tables, so fw must not be copied or moved
// afterwards.
void build_tables(Firmware& fw) {
    const FirmwareScript& script = fw.script;
    // Every service slot answers, so a call through a wrong slot is recorded
    // instead of jumping to NULL.
    void** slots = reinterpret_cast<void**>(reinterpret_cast<uint8_t*>(&fw.boot_services) +
                                            sizeof(EFI_TABLE_HEADER));
    // Treats everything after the header as an array of pointer-sized slots. The fill must come
    // before the real services are assigned below, or it would overwrite them.
    size_t slot_count = (sizeof(EFI_BOOT_SERVICES) - sizeof(EFI_TABLE_HEADER)) / sizeof(void*);
    for (size_t i = 0; i < slot_count; ++i) {
        slots[i] = reinterpret_cast<void*>(&unexpected_service);
    }
    fw.boot_services.Hdr.Signature = 0x56524553544f4f42ull;  // "BOOTSERV"
    fw.boot_services.OpenProtocol = &open_protocol;
    fw.boot_services.LocateProtocol = &locate_protocol;
    fw.boot_services.FreePool = &free_pool;
    fw.boot_services.Exit = &exit_image;

    fw.console.OutputString = &output_string;

    for (const EFI_GUID& g : script.configuration_tables) {
        // The table pointer is just a non-null address with no firmware table behind it. It is the
        // vector object itself, so it stays the same while the vector grows.
        fw.tables.push_back(EFI_CONFIGURATION_TABLE{g, &fw.tables});
    }

    fw.system_table.Hdr.Signature = 0x5453595320494249ull;  // "IBI SYST"
    fw.system_table.Hdr.Revision = script.revision;
    fw.system_table.Hdr.HeaderSize = sizeof(EFI_SYSTEM_TABLE);
    fw.system_table.ConOut = &fw.console;
    // Shares the ConOut object, so text sent through either pointer lands in the same record and
    // is not counted as foreign.
    fw.system_table.StdErr = &fw.console;
    fw.system_table.BootServices = &fw.boot_services;
    fw.system_table.NumberOfTableEntries = fw.tables.size();
    // Taken after the loop because push_back may move the entries. With no tables the image sees a
    // count of 0 and a null pointer.
    fw.system_table.ConfigurationTable = fw.tables.empty() ? nullptr : fw.tables.data();

    fw.loaded_image.SystemTable = &fw.system_table;
    fw.loaded_image.DeviceHandle = script.has_device_handle ? &fw.device_handle_object : nullptr;
    fw.loaded_image.FilePath = script.has_file_path ? &fw.file_path : nullptr;
    fw.loaded_image.LoadOptionsSize = script.load_options_size;
    fw.loaded_image.LoadOptions = const_cast<void*>(script.load_options);

    fw.to_text.ConvertDeviceNodeToText = reinterpret_cast<void*>(&unexpected_service);
    fw.to_text.ConvertDevicePathToText = &convert_device_path_to_text;

    // Must not change once the image runs: the conversion service hands out data() of these
    // strings, and FreePool and the log recognize them by that address.
    fw.file_path_text = script.file_path_text;
    fw.device_path_text = script.device_path_text;
}

}  // namespace

// Each call starts from an empty record. If the image leaves through Exit, the assignment to
// `returned` is skipped and that field stays empty.
FirmwareRecord run_image(const MappedImage& image, const FirmwareScript& script) {
    FirmwareRecord record;
    Firmware fw{script, record};
    build_tables(fw);
    active = &fw;
    // Exit leaves the image by jumping back here, as firmware unwinds it.
    if (setjmp(fw.exit_jump) == 0) {
        record.returned = image.entry()(&fw.image_handle_object, &fw.system_table);
    }
    // fw dies with this function, so the pointer is cleared rather than left aimed at a dead
    // object.
    active = nullptr;
    return record;
}

}  // namespace bootinfo_test
