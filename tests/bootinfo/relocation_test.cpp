// Self-relocation on patched copies of the image. Each case rewrites the
// dynamic section in place (at the RVA the .data word names; the zero bytes
// that follow it, up to the end of .text, give room for extra entries), puts
// its relocation table into the zero bytes near the end of .text, and aims
// the entries at unused words of .data, pre-filled with a marker.
#include <gtest/gtest.h>

#include "bootinfo/elf_dynamic.h"
#include "test_firmware.h"

namespace bootinfo_test {
namespace {

// .text starts at 0x1000 and is 0xC00 bytes long.
constexpr uint64_t kTextEnd = 0x1C00;
// Leaves 0x100 bytes before the end of .text, room for ten 24-byte entries. The dynamic section
// has to end at or before this RVA.
constexpr uint64_t kTableRva = 0x1B00;
constexpr uint64_t kTargetRva = 0x2100;  // unused .data words
constexpr uint64_t kOtherTargetRva = 0x2108;
// Not zero, so a word that was left alone can be told from one that was overwritten with zero.
constexpr uint64_t kMarker = 0x5A5A5A5A5A5A5A5Aull;
constexpr uint64_t kAbs64 = 257;  // R_AARCH64_ABS64: not applied

// Has the 24-byte layout of an ELF64 RELA entry. The low 32 bits of info are the type and the high
// 32 bits the symbol index.
struct Rela {
    uint64_t offset;
    uint64_t info;
    int64_t addend;
};

struct RelocationCase {
    const char* name;
    std::vector<Elf64_Dyn> dynamic;  // DT_NULL is appended
    std::vector<Rela> table;
    // Kept apart from the DT_RELAENT value in the dynamic list, so that a case can lay out its
    // table even when that tag is absent. Where both are present they have to agree.
    uint64_t entry_stride;  // bytes between table entries
    EFI_STATUS status;
    // expected target words after the run: nullopt means untouched (marker)
    std::optional<int64_t> target_addend;
    std::optional<int64_t> other_target_addend;
};

// Builds the image for one case from a new read of the file, so no patch carries over to the next
// case. A case that does not fit throws logic_error instead of producing a damaged image.
std::vector<uint8_t> patched_image(const RelocationCase& c) {
    std::vector<uint8_t> bytes = read_image_file();
    const auto dynamic_rva = read_le<uint64_t>(bytes, kDynamicRvaWord);
    std::vector<Elf64_Dyn> dynamic = c.dynamic;
    dynamic.push_back({DT_NULL, 0});
    const uint64_t dynamic_end = dynamic_rva + dynamic.size() * sizeof(Elf64_Dyn);
    if (dynamic_end > kTableRva) throw std::logic_error("dynamic section overlaps the table");
    // Past the image's own nine entries, only zero bytes may be overwritten.
    for (uint64_t at = dynamic_rva + 9 * sizeof(Elf64_Dyn); at < kTextEnd; ++at) {
        if (bytes[at] != 0) throw std::logic_error("no spare space after the dynamic section");
    }
    // A list shorter than nine entries leaves old ones behind its DT_NULL. With three tags and the
    // terminator, original entries 4 to 8 stay in place, and the image must stop before them.
    for (size_t i = 0; i < dynamic.size(); ++i) {
        write_le(bytes, dynamic_rva + 16 * i, dynamic[i].d_tag);
        write_le(bytes, dynamic_rva + 16 * i + 8, dynamic[i].d_val);
    }
    for (size_t i = 0; i < c.table.size(); ++i) {
        // With a stride of 24 the second entry lies at 0x1B18, with 32 at 0x1B20. The 8 bytes
        // between entries stay zero in the latter case.
        const uint64_t at = kTableRva + i * c.entry_stride;
        write_le(bytes, at, c.table[i].offset);
        write_le(bytes, at + 8, c.table[i].info);
        write_le(bytes, at + 16, c.table[i].addend);
    }
    for (uint64_t rva : {kTargetRva, kOtherTargetRva}) {
        // A target has to be unused in the built image, or the marker would destroy data the
        // report needs.
        if (read_le<uint64_t>(bytes, rva) != 0) throw std::logic_error(".data word in use");
        write_le(bytes, rva, kMarker);
    }
    return bytes;
}

// When applied, leaves the load address plus 0x1234 in the first target word.
const Rela kRelativeOnTarget{kTargetRva, R_AARCH64_RELATIVE, 0x1234};
// Aims at the second word, so that applying it by mistake shows there and cannot be hidden by the
// relative entry's own write.
const Rela kAbsoluteOnOther{kOtherTargetRva, kAbs64, 0x40};

// clang-format off
const std::vector<RelocationCase> kCases = {
    {"RelaWithoutRelaent", {{DT_RELA, kTableRva}, {DT_RELASZ, 24}}, {kRelativeOnTarget}, 24, EFI_LOAD_ERROR,
     std::nullopt, std::nullopt},
    {"RelaentWithoutRela", {{DT_RELASZ, 24}, {DT_RELAENT, 24}}, {kRelativeOnTarget}, 24, EFI_LOAD_ERROR,
     std::nullopt, std::nullopt},
    {"NoRelasz", {{DT_RELA, kTableRva}, {DT_RELAENT, 24}}, {kRelativeOnTarget}, 24, EFI_SUCCESS, std::nullopt,
     std::nullopt},
    {"OneRelativeEntry", {{DT_RELA, kTableRva}, {DT_RELASZ, 24}, {DT_RELAENT, 24}}, {kRelativeOnTarget}, 24,
     EFI_SUCCESS, 0x1234, std::nullopt},
    {"RelativeAmongOtherTags",
     {{16, 0}, {DT_RELAENT, 24}, {4, 0x40B0}, {DT_RELA, kTableRva}, {DT_RELASZ, 24}, {30, 2}},
     {kRelativeOnTarget}, 24, EFI_SUCCESS, 0x1234, std::nullopt},
    {"NegativeAddend", {{DT_RELA, kTableRva}, {DT_RELASZ, 24}, {DT_RELAENT, 24}},
     {{kTargetRva, R_AARCH64_RELATIVE, -0x10}}, 24, EFI_SUCCESS, -0x10, std::nullopt},
    {"SymbolIndexIgnored", {{DT_RELA, kTableRva}, {DT_RELASZ, 24}, {DT_RELAENT, 24}},
     {{kTargetRva, (uint64_t{7} << 32) | R_AARCH64_RELATIVE, 0x2000}}, 24, EFI_SUCCESS, 0x2000, std::nullopt},
    {"MixedTypesApplyOnlyRelative", {{DT_RELA, kTableRva}, {DT_RELASZ, 48}, {DT_RELAENT, 24}},
     {kAbsoluteOnOther, kRelativeOnTarget}, 24, EFI_SUCCESS, 0x1234, std::nullopt},
    {"StepsByRelaent", {{DT_RELA, kTableRva}, {DT_RELASZ, 64}, {DT_RELAENT, 32}},
     {kRelativeOnTarget, {kOtherTargetRva, R_AARCH64_RELATIVE, 0x88}}, 32, EFI_SUCCESS, 0x1234, 0x88},
    {"RelaszCoversOnlyTheFirstEntry", {{DT_RELA, kTableRva}, {DT_RELASZ, 24}, {DT_RELAENT, 24}},
     {kRelativeOnTarget, {kOtherTargetRva, R_AARCH64_RELATIVE, 0x88}}, 24, EFI_SUCCESS, 0x1234, std::nullopt},
    {"LaterTagOverridesEarlier",
     {{DT_RELA, kTableRva + 24}, {DT_RELASZ, 0}, {DT_RELAENT, 24}, {DT_RELA, kTableRva}, {DT_RELASZ, 24}},
     {kRelativeOnTarget, {kOtherTargetRva, R_AARCH64_RELATIVE, 0x88}}, 24, EFI_SUCCESS, 0x1234, std::nullopt},
};
// clang-format on

struct RelocationRun {
    RelocationCase c;
    uintptr_t address;
};

// GoogleTest finds this by argument lookup and uses it to describe the parameter in failure
// messages.
void PrintTo(const RelocationRun& run, std::ostream* os) {
    *os << run.c.name << " at 0x" << std::hex << run.address;
}

class BootinfoRelocationTest : public ::testing::TestWithParam<RelocationRun> {};

// Maps the patched copy, lets its entry run on the scripted firmware, then reads the two target
// words back from the mapping. The words are checked for refused tables too, where both must still
// hold the marker.
TEST_P(BootinfoRelocationTest, AppliesOnlyRelativeEntriesAtTheLoadAddress) {
    const RelocationCase& c = GetParam().c;
    MappedImage image(patched_image(c), GetParam().address);
    const auto base = reinterpret_cast<uint64_t>(image.base());
    FirmwareRecord record = run_image(image, FirmwareScript{});

    // The unsigned cast makes a negative addend wrap correctly: -0x10 at base 0x10000000 gives
    // 0x0ffffff0.
    auto expected_word = [base](std::optional<int64_t> addend) {
        return addend ? base + static_cast<uint64_t>(*addend) : kMarker;
    };
    EXPECT_EQ(image.word(kTargetRva), expected_word(c.target_addend));
    EXPECT_EQ(image.word(kOtherTargetRva), expected_word(c.other_target_addend));
    if (c.status == EFI_SUCCESS) {
        EXPECT_EQ(record.calls.back(), "Exit(image, 0x0, 0, NULL)");
        // rfind with position 0 tests only the start of the text; the rest of the report is not
        // this test's concern.
        EXPECT_EQ(record.console_text().rfind("Hello, world!\r\n", 0), 0u);
    } else {
        // A refused table ends in a plain return from the entry, not in a call to Exit.
        ASSERT_TRUE(record.returned.has_value());
        EXPECT_EQ(*record.returned, c.status);
        EXPECT_EQ(record.console, u"") << "nothing printed";
        EXPECT_TRUE(record.calls.empty()) << "no service called";
    }
}

std::vector<RelocationRun> runs() {
    std::vector<RelocationRun> all;
    for (const RelocationCase& c : kCases) {
        // Uses the low and the high address; the third is left to the test of the unpatched image.
        // Eleven cases make 22 runs.
        for (uintptr_t address : {load_addresses()[0], load_addresses()[1]}) {
            all.push_back({c, address});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, BootinfoRelocationTest, ::testing::ValuesIn(runs()),
                         [](const auto& info) {
                             // runs() puts the two addresses of a case next to each other, so the
                             // index modulo 2 tells them apart. Another address in that loop needs
                             // a matching change here, since test names have to be unique.
                             return std::string(info.param.c.name) + "_at_" +
                                    std::to_string(info.index % 2);
                         });

TEST(BootinfoOwnDynamicSectionTest, RelocationWritesNothingAndTheReportRuns) {
    std::vector<uint8_t> bytes = read_image_file();
    MappedImage image(bytes, load_addresses()[2]);
    FirmwareRecord record = run_image(image, FirmwareScript{});
    EXPECT_EQ(record.calls.back(), "Exit(image, 0x0, 0, NULL)");
    // Headers and .text unchanged; .data only gained the report's pointers.
    EXPECT_EQ(std::memcmp(image.base(), bytes.data(), 0x2000), 0);
    for (uint64_t rva = 0x2000; rva < kImageSize; rva += 8) {
        // These three words are the only ones a run may change. A further variable in .data has to
        // be added here, and a renamed one makes symbol_rva throw.
        const bool is_variable = rva == symbol_rva("console") ||
                                 rva == symbol_rva("boot_services") ||
                                 rva == symbol_rva("system_table");
        if (!is_variable) {
            EXPECT_EQ(image.word(rva), read_le<uint64_t>(bytes, rva))
                << "at RVA 0x" << std::hex << rva;
        }
    }
}

}  // namespace
}  // namespace bootinfo_test
