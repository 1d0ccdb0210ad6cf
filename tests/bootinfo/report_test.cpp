// The report as firmware sees it: the console text, the services the image
// calls with their arguments, and the exit status, on a scripted firmware.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "test_firmware.h"

namespace bootinfo_test {
namespace {

// The service calls of a run without failures, in order. Console output is not among them; it is
// recorded separately as pieces. first_calls cuts prefixes from this list, so a call inserted here
// shifts the counts used in kFailureCases.
const std::vector<std::string> kFullRunCalls = {
    "OpenProtocol(image, LOADED_IMAGE, out, NULL, NULL, 2)",
    "LocateProtocol(DEVICE_PATH_TO_TEXT, NULL, out)",
    "ConvertDevicePathToText(file_path, 1, 0)",
    "FreePool(file_path_text)",
    "OpenProtocol(device, DEVICE_PATH, out, NULL, NULL, 2)",
    "ConvertDevicePathToText(device_path, 1, 0)",
    "FreePool(device_path_text)",
    "Exit(image, 0x0, 0, NULL)",
};

class BootinfoReportTest : public ::testing::Test {
protected:
    // Uses the fixture's one mapping. Whatever a run writes to .data stays there for a second run
    // in the same test.
    FirmwareRecord run(const FirmwareScript& script) { return run_image(image_, script); }

    // Has to be declared before image_, which is built from it; members are initialised in order
    // of declaration.
    std::vector<uint8_t> bytes_ = read_image_file();
    // Lives for one test only. A second image at the same address could not be mapped while this
    // one exists.
    MappedImage image_{bytes_, load_addresses().front()};
};

// Does not derive from BootinfoReportTest, whose own image already occupies the first load
// address: the case for that address would then fail to map.
class BootinfoReportAtAddressTest : public ::testing::TestWithParam<uintptr_t> {};

TEST_P(BootinfoReportAtAddressTest, FullRunPrintsEveryLineAndExitsWithSuccess) {
    std::vector<uint8_t> bytes = read_image_file();
    MappedImage image(bytes, GetParam());
    FirmwareScript script;
    script.configuration_tables = {kAcpi20TableGuid, kSmbiosTableGuid};
    FirmwareRecord record = run_image(image, script);

    EXPECT_EQ(record.console_text(),
              console_of_full_run(
                  "Have ACPI 2.0 table\r\nHave SMBIOS table\r\nLoad options: <none>\r\n"));
    EXPECT_EQ(record.calls, kFullRunCalls);
    // A run that never reached Exit stops here, before the empty optional is read.
    ASSERT_TRUE(record.exit.has_value());
    EXPECT_EQ(record.exit->status, EFI_SUCCESS);
    EXPECT_FALSE(record.returned.has_value()) << "Exit ends the image";
    EXPECT_EQ(record.foreign_console_calls, 0);
}

INSTANTIATE_TEST_SUITE_P(LoadAddresses, BootinfoReportAtAddressTest,
                         ::testing::ValuesIn(load_addresses()));

TEST_F(BootinfoReportTest, EveryTextIsOneNulTerminatedPieceOfTheReport) {
    FirmwareRecord record = run(FirmwareScript{});
    // This is the report of a default script: revision 2.7, no configuration tables and no load
    // options. Other tests index into this order, where piece 2 is the revision and piece 4 the
    // options label. A text that is split or joined differently breaks them as well.
    const std::vector<std::u16string> expected = {
        u"Hello, world!\r\n",
        u"Running on UEFI ",
        u"2.7",
        u"\r\n",
        u"Load options: ",
        u"<none>",
        u"\r\n",
        u"File path: ",
        u"\\EFI\\BOOT\\BOOTAA64.EFI",
        u"\r\n",
        u"Boot device: ",
        u"PciRoot(0x0)/Pci(0x1,0x0)/HD(1,MBR,0x00000000,0x0,0x8000)",
        u"\r\n",
    };
    EXPECT_EQ(record.pieces, expected);
}

// The major number is in the upper 16 bits of revision and the minor in the lower 16.
struct RevisionCase {
    uint32_t revision;
    const char* text;
};

void PrintTo(const RevisionCase& c, std::ostream* os) { *os << c.text; }

// Takes WithParamInterface rather than TestWithParam, because the fixture already derives from
// ::testing::Test and a second copy of that base would be ambiguous.
class BootinfoRevisionTest : public BootinfoReportTest,
                             public ::testing::WithParamInterface<RevisionCase> {};

// The minor number is split into tens and a last digit, and the digit is printed only when it is
// not zero. So 31 gives "2.3.1", 100 gives "2.10" and 9 gives "2.0.9". The largest value, 65535,
// gives 6553 and 5, which shows that the tens may need four digits.
TEST_P(BootinfoRevisionTest, RevisionLineReadsMajorMinorAndLastDigit) {
    FirmwareScript script;
    script.revision = GetParam().revision;
    FirmwareRecord record = run(script);
    // Pieces 1 to 3 are read below, so at least four must exist.
    ASSERT_GE(record.pieces.size(), 4u);
    EXPECT_EQ(record.pieces[1], u"Running on UEFI ");
    std::u16string expected;
    // The expected texts are plain ASCII, so widening each character gives its UTF-16 unit.
    for (const char* c = GetParam().text; *c; ++c) expected += static_cast<char16_t>(*c);
    EXPECT_EQ(record.pieces[2], expected);
    EXPECT_EQ(record.pieces[3], u"\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Examples, BootinfoRevisionTest,
    ::testing::Values(RevisionCase{(2u << 16) | 70, "2.7"}, RevisionCase{(2u << 16) | 31, "2.3.1"},
                      RevisionCase{(2u << 16) | 100, "2.10"}, RevisionCase{(2u << 16) | 0, "2.0"},
                      RevisionCase{(1u << 16) | 2, "1.0.2"}, RevisionCase{(2u << 16) | 10, "2.1"},
                      RevisionCase{(2u << 16) | 9, "2.0.9"}, RevisionCase{(0u << 16) | 0, "0.0"},
                      RevisionCase{(10u << 16) | 105, "10.10.5"},
                      RevisionCase{(65535u << 16) | 65535, "65535.6553.5"}));

struct TablesCase {
    const char* name;
    std::vector<EFI_GUID> tables;
    // The expected lines in the order of tables. A GUID that occurs twice gives two lines, and an
    // unrelated one gives none.
    const char* lines;
};

void PrintTo(const TablesCase& c, std::ostream* os) { *os << c.name; }

class BootinfoConfigurationTablesTest : public BootinfoReportTest,
                                        public ::testing::WithParamInterface<TablesCase> {};

// The table lines stand between the revision line and the load options. Finding them takes no
// service call, so the call list is the same whatever the tables are.
TEST_P(BootinfoConfigurationTablesTest, OneLinePerKnownEntryInFirmwareOrder) {
    FirmwareScript script;
    script.configuration_tables = GetParam().tables;
    FirmwareRecord record = run(script);
    EXPECT_EQ(record.console_text(),
              console_of_full_run(std::string(GetParam().lines) + "Load options: <none>\r\n"));
    EXPECT_EQ(record.calls, kFullRunCalls);
}

// Changes one bit of the sixteenth byte, so that a comparison that stops early would still take
// the GUID for a known one. The argument is a copy, and the constant stays as it was.
EFI_GUID with_last_byte_changed(EFI_GUID g) {
    g.Data4[7] ^= 1;
    return g;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, BootinfoConfigurationTablesTest,
    // clang-format off
    ::testing::Values(
        TablesCase{"None", {}, ""},
        TablesCase{"AcpiBeforeDeviceTree", {kAcpi20TableGuid, kDtbTableGuid},
                   "Have ACPI 2.0 table\r\nHave device tree\r\n"},
        TablesCase{"DuplicateAndUnrelated",
                   {kAcpi10TableGuid, kDtbTableGuid, kSmbios3TableGuid, kSmbiosTableGuid, kDtbTableGuid,
                    kLoadedImageProtocolGuid},
                   "Have device tree\r\nHave SMBIOS table\r\nHave device tree\r\n"},
        TablesCase{"OnlyUnrelated", {kAcpi10TableGuid, kSmbios3TableGuid}, ""},
        TablesCase{"NearMissesCompareAllSixteenBytes",
                   {with_last_byte_changed(kDtbTableGuid), with_last_byte_changed(kAcpi20TableGuid),
                    with_last_byte_changed(kSmbiosTableGuid)},
                   ""}),
    // clang-format on
    [](const auto& info) { return std::string(info.param.name); });

// One row per way the report can end early, and the FilePath-less run that
// goes on: what is printed after the load options, and the exit status.
struct FailureCase {
    const char* name;
    // Changes one setting of an otherwise default script. A plain function pointer is enough
    // because the lambdas in the table capture nothing.
    void (*script)(FirmwareScript&);
    const char* tail;  // console text from "Load options" on (or from the tables on)
    // Expected both as the argument of Exit and, when Exit comes back, as the entry's return
    // value. The same number appears once more as text in the last item of calls.
    EFI_STATUS status;
    std::vector<std::string> calls;
};

// Printed before any of the failures can occur, so the rows leave it out and the tests put it in
// front of each tail.
const char* const kHead = "Hello, world!\r\nRunning on UEFI 2.7\r\n";
const char* const kOptionsLine = "Load options: <none>\r\n";
const char* const kFileLine = "File path: \\EFI\\BOOT\\BOOTAA64.EFI\r\n";
const char* const kBootLine =
    "Boot device: PciRoot(0x0)/Pci(0x1,0x0)/HD(1,MBR,0x00000000,0x0,0x8000)\r\n";

// Gives the first n calls of a full run and then the early Exit. With n = 2 that is OpenProtocol,
// LocateProtocol and Exit. It fits only runs that stop partway; the row without a file path skips
// calls in the middle and has to spell out its own list.
std::vector<std::string> first_calls(size_t n, const std::string& exit) {
    std::vector<std::string> calls(kFullRunCalls.begin(), kFullRunCalls.begin() + n);
    calls.push_back(exit);
    return calls;
}

// clang-format off
const std::vector<FailureCase> kFailureCases = {
    {"LoadedImageNotOpened", [](FirmwareScript& s) { s.open_loaded_image = EFI_UNSUPPORTED; },
     "Cannot open loaded image protocol\r\n", EFI_UNSUPPORTED,
     first_calls(1, "Exit(image, 0x8000000000000003, 0, NULL)")},
    {"DevicePathToTextNotFound", [](FirmwareScript& s) { s.locate_device_path_to_text = EFI_NOT_FOUND; },
     "Load options: <none>\r\nCannot open device path to text protocol\r\n", EFI_NOT_FOUND,
     first_calls(2, "Exit(image, 0x800000000000000e, 0, NULL)")},
    {"FilePathNotConverted", [](FirmwareScript& s) { s.file_path_converts = false; },
     "Load options: <none>\r\nFile path: Cannot convert device path to text\r\n", EFI_OUT_OF_RESOURCES,
     first_calls(3, "Exit(image, 0x8000000000000009, 0, NULL)")},
    {"FilePathTextNotFreed", [](FirmwareScript& s) { s.free_file_path_text = EFI_INVALID_PARAMETER; },
     "Load options: <none>\r\nFile path: \\EFI\\BOOT\\BOOTAA64.EFI\r\nCannot free pool memory\r\n",
     EFI_INVALID_PARAMETER, first_calls(4, "Exit(image, 0x8000000000000002, 0, NULL)")},
    {"NoDeviceHandle", [](FirmwareScript& s) { s.has_device_handle = false; },
     "Load options: <none>\r\nFile path: \\EFI\\BOOT\\BOOTAA64.EFI\r\nMissing device handle\r\n", EFI_SUCCESS,
     first_calls(4, "Exit(image, 0x0, 0, NULL)")},
    {"DeviceHandleWithoutDevicePath", [](FirmwareScript& s) { s.open_device_path = EFI_UNSUPPORTED; },
     "Load options: <none>\r\nFile path: \\EFI\\BOOT\\BOOTAA64.EFI\r\nMissing device path for device handle\r\n",
     EFI_UNSUPPORTED, first_calls(5, "Exit(image, 0x8000000000000003, 0, NULL)")},
    {"BootDeviceNotConverted", [](FirmwareScript& s) { s.device_path_converts = false; },
     "Load options: <none>\r\nFile path: \\EFI\\BOOT\\BOOTAA64.EFI\r\n"
     "Boot device: Cannot convert device path to text\r\n",
     EFI_OUT_OF_RESOURCES, first_calls(6, "Exit(image, 0x8000000000000009, 0, NULL)")},
    {"BootDeviceTextNotFreed", [](FirmwareScript& s) { s.free_device_path_text = EFI_INVALID_PARAMETER; },
     "Load options: <none>\r\nFile path: \\EFI\\BOOT\\BOOTAA64.EFI\r\n"
     "Boot device: PciRoot(0x0)/Pci(0x1,0x0)/HD(1,MBR,0x00000000,0x0,0x8000)\r\nCannot free pool memory\r\n",
     EFI_INVALID_PARAMETER, first_calls(7, "Exit(image, 0x8000000000000002, 0, NULL)")},
    {"NoFilePath", [](FirmwareScript& s) { s.has_file_path = false; },
     "Load options: <none>\r\nFile path: <none>\r\n"
     "Boot device: PciRoot(0x0)/Pci(0x1,0x0)/HD(1,MBR,0x00000000,0x0,0x8000)\r\n",
     EFI_SUCCESS,
     {"OpenProtocol(image, LOADED_IMAGE, out, NULL, NULL, 2)", "LocateProtocol(DEVICE_PATH_TO_TEXT, NULL, out)",
      "OpenProtocol(device, DEVICE_PATH, out, NULL, NULL, 2)", "ConvertDevicePathToText(device_path, 1, 0)",
      "FreePool(device_path_text)", "Exit(image, 0x0, 0, NULL)"}},
};
// clang-format on

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class BootinfoFailureTest : public BootinfoReportTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BootinfoFailureTest, PrintsTheFailureAndExitsWithItsStatus) {
    FirmwareScript script;
    // The row's change is applied to a new default script, so rows cannot affect one another.
    GetParam().script(script);
    FirmwareRecord record = run(script);
    EXPECT_EQ(record.console_text(), std::string(kHead) + GetParam().tail);
    // The list ends with Exit, so equality also shows that no service is called after the failure,
    // except where the row itself expects it.
    EXPECT_EQ(record.calls, GetParam().calls);
    ASSERT_TRUE(record.exit.has_value());
    EXPECT_EQ(record.exit->status, GetParam().status);
    EXPECT_FALSE(record.returned.has_value());
}

// Runs the same rows with a firmware whose Exit comes back to the caller. Text and calls have to
// equal those of the ordinary run, so nothing may follow Exit but the return with the same status.
TEST_P(BootinfoFailureTest, WhenExitReturnsTheEntryReturnsTheStatusAndPrintsNothingMore) {
    FirmwareScript script;
    GetParam().script(script);
    // Set after the row's own change, so that it holds for every row.
    script.exit_returns = true;
    FirmwareRecord record = run(script);
    EXPECT_EQ(record.console_text(), std::string(kHead) + GetParam().tail);
    EXPECT_EQ(record.calls, GetParam().calls);
    ASSERT_TRUE(record.returned.has_value());
    EXPECT_EQ(*record.returned, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Rows, BootinfoFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootinfoReportTest, WhenExitReturnsAfterAFullRunTheEntryReturnsSuccess) {
    FirmwareScript script;
    script.exit_returns = true;
    // A revision other than the default shows that the result does not hang on the usual version
    // text.
    script.revision = (2u << 16) | 31;
    FirmwareRecord record = run(script);
    EXPECT_EQ(record.calls, kFullRunCalls);
    ASSERT_TRUE(record.returned.has_value());
    EXPECT_EQ(*record.returned, EFI_SUCCESS);
    // The Exit call is recorded even though it returned. A successful run passes no exit data.
    EXPECT_EQ(record.exit->data_size, 0u);
    EXPECT_EQ(record.exit->data, nullptr);
}

// Load options are bytes the firmware hands over; a text of them is built
// here as the firmware would lay it out.
std::vector<uint8_t> ucs2_bytes(const std::u16string& text) {
    std::vector<uint8_t> bytes;
    // Low byte first, and no terminator is added: u"abc" becomes the six bytes 61 00 62 00 63 00.
    // A case that wants a NUL has to put it into the text.
    for (char16_t unit : text) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

// Cuts out the options line with its line end, which lets the cases ignore the rest of the report.
// The substitute text for a missing line matches no expected line, so the comparison fails and
// shows it.
std::string options_line(const FirmwareRecord& record) {
    std::string text = record.console_text();
    size_t start = text.find("Load options: ");
    // If the label is missing, start is npos and this search finds nothing either, so the check
    // below covers both.
    size_t end = text.find("\r\n", start);
    if (start == std::string::npos || end == std::string::npos) return "<no options line>";
    return text.substr(start, end + 2 - start);
}

struct OptionsCase {
    const char* name;
    std::vector<uint8_t> bytes;  // empty: LoadOptions is NULL
    // Given separately from bytes, since the cases are about a size that does not match the text
    // or the pointer.
    uint32_t size;
    const char* line;
};

// Works on a copy and makes the byte count odd, which leaves half a character at the end.
std::vector<uint8_t> with_extra_byte(std::vector<uint8_t> bytes, uint8_t extra) {
    bytes.push_back(extra);
    return bytes;
}

// clang-format off
const std::vector<OptionsCase> kOptionsCases = {
    {"SizeZeroWithOptions", ucs2_bytes(u"ignored"), 0, "Load options: <none>\r\n"},
    {"SizeWithoutOptions", {}, 16, "Load options: <none>\r\n"},
    {"TextWithNul", ucs2_bytes(std::u16string(u"bootinfo.efi -v\0tail", 20)), 40,
     "Load options: bootinfo.efi -v\r\n"},
    {"TextWithoutNul", ucs2_bytes(u"some options"), 24, "Load options: some options\r\n"},
    {"SizeShorterThanText", ucs2_bytes(u"some options"), 8, "Load options: some\r\n"},
    {"OddByteCountIgnoresTheLastByte", with_extra_byte(ucs2_bytes(u"abc"), 'Z'), 7, "Load options: abc\r\n"},
    {"SingleByte", {'Z', 'Y'}, 1, "Load options: \r\n"},
    {"LeadingNul", ucs2_bytes(std::u16string(u"\0abc", 4)), 8, "Load options: \r\n"},
};
// clang-format on

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class BootinfoLoadOptionsTest : public BootinfoReportTest,
                                public ::testing::WithParamInterface<OptionsCase> {};

// Half the size, rounded down, is the number of characters that may be read, and a NUL ends the
// text sooner. Size 7 allows three characters and size 1 none. Size 40 allows twenty, but the NUL
// after "bootinfo.efi -v" stops the text at fifteen.
TEST_P(BootinfoLoadOptionsTest, PrintsAtMostTheGivenBytesUpToTheFirstNul) {
    const OptionsCase& c = GetParam();
    FirmwareScript script;
    // An empty vector stands for a null pointer, whatever size the case gives. Otherwise the
    // pointer leads into the test parameter, which outlives the run.
    script.load_options = c.bytes.empty() ? nullptr : c.bytes.data();
    script.load_options_size = c.size;
    FirmwareRecord record = run(script);
    EXPECT_EQ(options_line(record), c.line);
    EXPECT_EQ(record.calls, kFullRunCalls);
}

INSTANTIATE_TEST_SUITE_P(Cases, BootinfoLoadOptionsTest, ::testing::ValuesIn(kOptionsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BootinfoReportTest, LongLoadOptionsArePrintedWholeInSeveralPieces) {
    std::u16string text;
    // The running alphabet makes a lost, repeated or swapped piece visible, which a single
    // repeated letter would not.
    for (int i = 0; i < 300; ++i) text += static_cast<char16_t>(u'A' + i % 26);
    std::vector<uint8_t> bytes = ucs2_bytes(text);
    FirmwareScript script;
    script.load_options = bytes.data();
    script.load_options_size = static_cast<uint32_t>(bytes.size());
    FirmwareRecord record = run(script);

    std::string expected = "Load options: ";
    for (char16_t unit : text) expected += static_cast<char>(unit);
    EXPECT_EQ(options_line(record), expected + "\r\n");

    // The pieces between "Load options: " and the line end, each bounded.
    size_t first = 5;
    ASSERT_EQ(record.pieces[4], u"Load options: ");
    std::u16string joined;
    size_t i = first;
    // Ends at the piece that holds only the line end, or at the end of the record if that piece
    // never comes.
    for (; i < record.pieces.size() && record.pieces[i] != u"\r\n"; ++i) {
        // At most 63 characters per piece, so the 300 characters need at least five pieces.
        EXPECT_LT(record.pieces[i].size(), 64u);
        joined += record.pieces[i];
    }
    EXPECT_EQ(joined, text);
    EXPECT_GT(i - first, 1u) << "printed in pieces";
}

// Memory whose last readable byte is followed by a PROT_NONE page.
class GuardedBuffer {
public:
    // Maps two pages in one go, so that the second is certain to follow the first, and then takes
    // all access from the second. Reading a single byte too far faults at once instead of
    // returning whatever happens to lie there.
    GuardedBuffer() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        void* at =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) throw std::runtime_error("mmap");
        memory_ = static_cast<uint8_t*>(at);
        mprotect(memory_ + page_, page_, PROT_NONE);
    }
    ~GuardedBuffer() { munmap(memory_, 2 * page_); }
    // Copies the bytes so that the byte after the last is the guard page's first.
    const uint8_t* place_at_end(const std::vector<uint8_t>& bytes) {
        // The bytes have to fit into one page. With 4096-byte pages, 9 bytes start at offset 4087,
        // so an odd count also gives an odd address.
        uint8_t* start = memory_ + page_ - bytes.size();
        std::memcpy(start, bytes.data(), bytes.size());
        // Points into this buffer and is valid only while the buffer lives; a later call may
        // overwrite the bytes.
        return start;
    }

private:
    size_t page_;
    uint8_t* memory_;
};

struct GuardCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // A std::string, unlike the line in OptionsCase, because the long case puts its text together
    // at run time.
    std::string line;
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class BootinfoLoadOptionsAtGuardPageTest : public BootinfoReportTest,
                                           public ::testing::WithParamInterface<GuardCase> {};

// None of the texts contains a NUL, so the size alone tells the image where to stop. Looking for a
// terminator before checking the size would touch the guard page.
TEST_P(BootinfoLoadOptionsAtGuardPageTest, NeverReadsPastTheOptions) {
    // Declared before the script so that it outlives the run, which reads through the pointer.
    GuardedBuffer guarded;
    const std::vector<uint8_t>& bytes = GetParam().bytes;
    FirmwareScript script;
    script.load_options = guarded.place_at_end(bytes);
    script.load_options_size = static_cast<uint32_t>(bytes.size());
    FirmwareRecord record = run(script);
    EXPECT_EQ(options_line(record), GetParam().line);
    EXPECT_EQ(record.calls, kFullRunCalls);
}

// 126 characters are exactly two pieces of 63, the longest the test above allows. If pieces are
// that long, the text ends exactly where a piece does, and a look at the next character would
// fault.
std::vector<uint8_t> long_text_bytes() { return ucs2_bytes(std::u16string(126, u'x')); }

INSTANTIATE_TEST_SUITE_P(
    Cases, BootinfoLoadOptionsAtGuardPageTest,
    ::testing::Values(GuardCase{"TextWithoutNul", ucs2_bytes(u"fs0:\\bootinfo.efi"),
                                "Load options: fs0:\\bootinfo.efi\r\n"},
                      GuardCase{"OddByteCountAtOddAddress",
                                with_extra_byte(ucs2_bytes(u"opts"), 'Q'),
                                "Load options: opts\r\n"},
                      GuardCase{"LongTextInPieces", long_text_bytes(),
                                "Load options: " + std::string(126, 'x') + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bootinfo_test
