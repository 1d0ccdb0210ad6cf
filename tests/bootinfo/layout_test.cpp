// The built image file, byte for byte where its layout is fixed: headers,
// section table, NOP fill, GUIDs and the dynamic section.
#include <gtest/gtest.h>

#include "bootinfo/elf_dynamic.h"
#include "image_file.h"
#include "test_firmware.h"

namespace bootinfo_test {
namespace {

struct Field {
    const char* name;
    size_t offset;
    // Selects the read in read_field, which treats a width other than 1, 2 or 4 as 8.
    int width;  // bytes: 1, 2, 4 or 8
    uint64_t value;
};

// Widens the field to 64 bits without sign extension, so one comparison serves every width. Only
// the one-byte read checks its bounds, so a caller has to make sure of the image size first.
uint64_t read_field(const std::vector<uint8_t>& bytes, const Field& f) {
    switch (f.width) {
        case 1:
            return bytes.at(f.offset);
        case 2:
            return read_le<uint16_t>(bytes, f.offset);
        case 4:
            return read_le<uint32_t>(bytes, f.offset);
        default:
            return read_le<uint64_t>(bytes, f.offset);
    }
}

// The three offsets follow from one another: the COFF header starts after the 4-byte signature at
// 0x40, the optional header 20 bytes later at 0x58, and the section table after the 0xA0 bytes of
// the optional header, at 0xF8.
constexpr size_t kCoff = 0x44;
constexpr size_t kOpt = 0x58;
constexpr size_t kSections = 0xF8;

// Each directory row covers an RVA and a size in one 8-byte read, so zero means that both are
// zero. Six directories from kOpt + 112 end at kOpt + 160, which is the 0xA0 that
// SizeOfOptionalHeader states; a change to the directory count has to change both.
const std::vector<Field> kHeaderFields = {
    {"e_magic", 0x00, 2, 0x5A4D},
    {"ARMd", 0x38, 4, 0x644D5241},
    {"e_lfanew", 0x3C, 4, 0x40},
    {"PE signature", 0x40, 4, 0x00004550},
    {"Machine", kCoff + 0, 2, 0xAA64},
    {"NumberOfSections", kCoff + 2, 2, 3},
    {"TimeDateStamp", kCoff + 4, 4, 0},
    {"PointerToSymbolTable", kCoff + 8, 4, 0},
    {"NumberOfSymbols", kCoff + 12, 4, 0},
    {"SizeOfOptionalHeader", kCoff + 16, 2, 0xA0},
    {"Characteristics", kCoff + 18, 2, 0x022E},
    {"Magic", kOpt + 0, 2, 0x20B},
    {"MajorLinkerVersion", kOpt + 2, 1, 2},
    {"MinorLinkerVersion", kOpt + 3, 1, 0x14},
    {"SizeOfCode", kOpt + 4, 4, 0xC00},
    {"SizeOfInitializedData", kOpt + 8, 4, 0},
    {"SizeOfUninitializedData", kOpt + 12, 4, 0},
    {"AddressOfEntryPoint", kOpt + 16, 4, 0x1000},
    {"BaseOfCode", kOpt + 20, 4, 0x1000},
    {"ImageBase", kOpt + 24, 8, 0},
    {"SectionAlignment", kOpt + 32, 4, 0x1000},
    {"FileAlignment", kOpt + 36, 4, 0x200},
    {"MajorOperatingSystemVersion", kOpt + 40, 2, 0},
    {"MinorOperatingSystemVersion", kOpt + 42, 2, 0},
    {"MajorImageVersion", kOpt + 44, 2, 0},
    {"MinorImageVersion", kOpt + 46, 2, 0},
    {"MajorSubsystemVersion", kOpt + 48, 2, 0},
    {"MinorSubsystemVersion", kOpt + 50, 2, 0},
    {"Win32VersionValue", kOpt + 52, 4, 0},
    {"SizeOfImage", kOpt + 56, 4, 0x2200},
    {"SizeOfHeaders", kOpt + 60, 4, 0x1000},
    {"CheckSum", kOpt + 64, 4, 0},
    {"Subsystem", kOpt + 68, 2, 10},
    {"DllCharacteristics", kOpt + 70, 2, 0},
    {"SizeOfStackReserve", kOpt + 72, 8, 0},
    {"SizeOfStackCommit", kOpt + 80, 8, 0},
    {"SizeOfHeapReserve", kOpt + 88, 8, 0},
    {"SizeOfHeapCommit", kOpt + 96, 8, 0},
    {"LoaderFlags", kOpt + 104, 4, 0},
    {"NumberOfRvaAndSizes", kOpt + 108, 4, 6},
    {"export directory", kOpt + 112, 8, 0},
    {"import directory", kOpt + 120, 8, 0},
    {"resource directory", kOpt + 128, 8, 0},
    {"exception directory", kOpt + 136, 8, 0},
    {"certificate directory", kOpt + 144, 8, 0},
    {"base relocation directory", kOpt + 152, 8, 0},
};

// One size stands for both the virtual and the raw size, and one RVA for both the address and the
// file pointer. This equality is what lets the tests index the file's bytes by RVA.
struct SectionHeader {
    const char* name;
    uint32_t size;
    uint32_t rva;
    uint32_t characteristics;
};

// .text ends at 0x1C00, short of .data at 0x2000, and .data ends at 0x2200, the image size.
const SectionHeader kSectionHeaders[] = {
    {".reloc", 0, 0, 0x42000040},
    {".text", 0xC00, 0x1000, 0x60000020},
    {".data", 0x200, 0x2000, 0xC0000040},
};

class BootinfoLayoutTest : public ::testing::Test {
protected:
    std::vector<uint8_t> bytes_ = read_image_file();
};

TEST_F(BootinfoLayoutTest, ImageIsExactly0x2200Bytes) { EXPECT_EQ(bytes_.size(), kImageSize); }

TEST_F(BootinfoLayoutTest, EveryFixedHeaderFieldHoldsItsValue) {
    // Stops here on a short file, since the reads below would otherwise run past the vector.
    ASSERT_EQ(bytes_.size(), kImageSize);
    for (const Field& f : kHeaderFields) {
        EXPECT_EQ(read_field(bytes_, f), f.value) << f.name << " at 0x" << std::hex << f.offset;
    }
}

TEST_F(BootinfoLayoutTest, DosHeaderIsZeroButForItsThreeFields) {
    for (size_t at = 0; at < 0x40; ++at) {
        // Bytes 0 and 1 hold e_magic, and 0x38 to 0x3F hold ARMd and e_lfanew. Everything from 2
        // to 0x37 must be zero.
        const bool field = at < 2 || at >= 0x38;
        if (!field) {
            EXPECT_EQ(bytes_[at], 0) << "DOS header byte 0x" << std::hex << at;
        }
    }
}

TEST_F(BootinfoLayoutTest, SectionTableListsRelocTextDataInOrder) {
    for (size_t i = 0; i < 3; ++i) {
        const SectionHeader& s = kSectionHeaders[i];
        // A section header is 40 bytes, which puts the three at 0xF8, 0x120 and 0x148.
        const size_t at = kSections + 40 * i;
        // The name field is padded with zeros to 8 bytes, and comparing all 8 checks the padding
        // too.
        char name[8] = {};
        std::memcpy(name, s.name, std::strlen(s.name));
        EXPECT_EQ(std::memcmp(bytes_.data() + at, name, 8), 0) << s.name;
        EXPECT_EQ(read_le<uint32_t>(bytes_, at + 8), s.size) << s.name << " VirtualSize";
        EXPECT_EQ(read_le<uint32_t>(bytes_, at + 12), s.rva) << s.name << " VirtualAddress";
        EXPECT_EQ(read_le<uint32_t>(bytes_, at + 16), s.size) << s.name << " SizeOfRawData";
        EXPECT_EQ(read_le<uint32_t>(bytes_, at + 20), s.rva) << s.name << " PointerToRawData";
        for (size_t zero = at + 24; zero < at + 36; ++zero) {
            EXPECT_EQ(bytes_[zero], 0) << s.name << " relocations and line numbers";
        }
        EXPECT_EQ(read_le<uint32_t>(bytes_, at + 36), s.characteristics)
            << s.name << " Characteristics";
    }
}

TEST_F(BootinfoLayoutTest, NopFillFromSectionTableEndToText) {
    // 0x170 is 0xF8 plus three headers of 40 bytes. The word is the A64 NOP instruction. ASSERT
    // ends the test at the first wrong word, because a shifted layout would otherwise report
    // hundreds.
    for (size_t at = 0x170; at < 0x1000; at += 4) {
        ASSERT_EQ(read_le<uint32_t>(bytes_, at), 0xD503201Fu) << "at 0x" << std::hex << at;
    }
}

TEST_F(BootinfoLayoutTest, EntryIsCodeAtTheStartOfText) {
    // image_entry is the first routine; the linker places it by name.
    EXPECT_EQ(symbol_rva("image_entry"), 0x1000u);
    EXPECT_NE(read_le<uint32_t>(bytes_, 0x1000), 0u);
}

// The .data word names the dynamic section; the six GUIDs and 4 zero bytes
// come right before it.
TEST_F(BootinfoLayoutTest, GuidsThenFourZeroBytesThenTheDynamicSection) {
    const auto dynamic_rva = read_le<uint64_t>(bytes_, kDynamicRvaWord);
    ASSERT_EQ(dynamic_rva % 8, 0u);
    // The 100 bytes are six GUIDs of 16 and the 4 zero bytes. The bound keeps them inside .text
    // and off its first byte, where the entry is.
    ASSERT_GT(dynamic_rva, 0x1000u + 100);
    // Nine entries of 16 bytes have to end by 0x1C00, the end of .text.
    ASSERT_LE(dynamic_rva + 9 * 16, 0x1C00u);
    const EFI_GUID expected[] = {kDtbTableGuid,
                                 kAcpi20TableGuid,
                                 kSmbiosTableGuid,
                                 kLoadedImageProtocolGuid,
                                 kDevicePathToTextProtocolGuid,
                                 kDevicePathProtocolGuid};
    const size_t guids_rva = dynamic_rva - 4 - sizeof expected;
    EXPECT_EQ(std::memcmp(bytes_.data() + guids_rva, expected, sizeof expected), 0);
    EXPECT_EQ(read_le<uint32_t>(bytes_, dynamic_rva - 4), 0u);
    // The UEFI byte layout: first three fields little-endian.
    const uint8_t dtb_bytes[16] = {0xd5, 0x21, 0xb6, 0xb1, 0x9c, 0xf1, 0xa5, 0x41,
                                   0x83, 0x0b, 0xd9, 0x15, 0x2c, 0x69, 0xaa, 0xe0};
    // The comparison above relies on the GUID constants, so this one pins the first GUID to
    // literal bytes: its leading field 0xb1b621d5 must be stored as d5 21 b6 b1.
    EXPECT_EQ(std::memcmp(bytes_.data() + guids_rva, dtb_bytes, 16), 0);
}

TEST_F(BootinfoLayoutTest, DynamicSectionHoldsExactlyItsNineEntries) {
    const auto dynamic_rva = read_le<uint64_t>(bytes_, kDynamicRvaWord);
    // The order counts as well as the content, and the zero tag has to come last because it ends
    // the section. None of the tags describes a RELA table, so the unpatched image has no
    // relocations to apply.
    const std::pair<int64_t, uint64_t> expected[] = {
        {16, 0},     {4, 0x40B0}, {0x6FFFFEF5, 0x4148},
        {5, 0x4000}, {6, 0x3000}, {10, 0xAA},
        {11, 0x18},  {30, 2},     {0, 0},
    };
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(read_le<int64_t>(bytes_, dynamic_rva + 16 * i), expected[i].first) << "tag " << i;
        EXPECT_EQ(read_le<uint64_t>(bytes_, dynamic_rva + 16 * i + 8), expected[i].second)
            << "value " << i;
    }
}

TEST_F(BootinfoLayoutTest, ZeroBytesAfterTheDynamicSectionAndInData) {
    const auto dynamic_rva = read_le<uint64_t>(bytes_, kDynamicRvaWord);
    // Runs through the rest of .text and the gap up to .data. The relocation tests need this
    // space: they put longer dynamic sections and their tables there.
    for (size_t at = dynamic_rva + 9 * 16; at < 0x2000; ++at) {
        ASSERT_EQ(bytes_[at], 0) << "at 0x" << std::hex << at;
    }
    for (size_t at = 0x2008; at < kImageSize; ++at) {
        ASSERT_EQ(bytes_[at], 0) << ".data is zero but for the dynamic section's RVA, at 0x"
                                 << std::hex << at;
    }
    // Ties the symbol list to the image: the word stored in .data and the linker's symbol must
    // give the same RVA.
    EXPECT_EQ(dynamic_rva, symbol_rva("dynamic_section"));
}

}  // namespace
}  // namespace bootinfo_test
