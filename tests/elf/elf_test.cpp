// The module file as a loader sees it: a shared object with its own SONAME,
// no library needed, nothing undefined, exactly its 37 exports, and (for
// AArch64) the BTI/PAC property note; the metadata record in its own section.
// SPINDRIFT_MODULE_UNDER_TEST names another copy of the module to check
// instead of the build's (an installed, stripped one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "elf_file.h"

namespace {

// Built once, on the first call, and shared afterwards. The list holds 26 functions and 11 data
// objects, the 37 that the export test counts. A new export has to be added here under its right
// symbol type, and that count changed with it.
const std::vector<elf::Export>& module_exports() {
    static const std::vector<elf::Export> exports = [] {
        std::vector<elf::Export> e;
        for (const char* name : {"GetFxPackage",
                                 "Fx_REV_PerticleR_init",
                                 "Fx_REV_PerticleR_Mode_edit",
                                 "Fx_REV_PerticleR_Dwell_edit",
                                 "Fx_REV_PerticleR_Gain_edit",
                                 "Fx_REV_PerticleR_WetMix_edit",
                                 "Fx_REV_PerticleR_Mono_edit",
                                 "Fx_REV_PerticleR_Level_edit",
                                 "TBL_TO_VAL",
                                 "TBL_TO_VAL_int",
                                 "Fx_REV_PerticleR_onf",
                                 "Fx_REV_PerticleR_tapmuteMute",
                                 "Fx_REV_PerticleR_tapmuteOpen",
                                 "Fx_REV_PerticleR_mixOpen",
                                 "Fx_REV_PerticleR",
                                 "Fx_SUB_Arena",
                                 "Fx_SUB_Arena_init",
                                 "Fx_SUB_Arena_onf",
                                 "Fx_SUB_Arena_onf_aft",
                                 "Fx_SUB_Arena_decay_set",
                                 "Fx_SUB_Arena_decay_edit",
                                 "Fx_SUB_Arena_predly_edit",
                                 "Fx_SUB_Arena_tone_edit",
                                 "Fx_SUB_Arena_mix_edit",
                                 "Fx_SUB_Arena_outLv_edit",
                                 "Fx_SUB_Arena_tapmuteMute"}) {
            e.push_back({name, STT_FUNC});
        }
        // Tables and records are listed apart because interface_problems compares the symbol type
        // as well as the name: a table listed among the functions would be reported as a wrong
        // type.
        for (const char* name :
             {"PerticleR", "g_krt3_meta", "g_Fx_REV_PerticleR_Dwell_tbl",
              "Fx_REV_PerticleR_Dwell_fb_tbl", "perticle_comb_max_tbl", "Fx_SUB_Arena_Read_Adr_tbl",
              "Fx_SUB_Arena_Write_Adr_tbl", "Fx_SUB_Arena_init_tbl", "Fx_SUB_Arena_decay_tbl",
              "Fx_SUB_Arena_tone1_tbl", "Fx_SUB_Arena_tone2_tbl"}) {
            e.push_back({name, STT_OBJECT});
        }
        return e;
    }();
    return exports;
}

const char* module_under_test() {
    // Only an unset variable falls back to the build's module. One that is set, even to nothing,
    // is used as the path as it stands.
    const char* other = std::getenv("SPINDRIFT_MODULE_UNDER_TEST");
    return other != nullptr ? other : SPINDRIFT_MODULE_PATH;
}

class ModuleFile : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so the file is read afresh each time. The
    // constructor throws when it can't read the module, which fails the test before its body runs.
    elf::File file{module_under_test()};
};

TEST_F(ModuleFile, IsASharedObjectNamedAfterItself) {
    EXPECT_EQ(file.header().e_type, ET_DYN);
    EXPECT_EQ(file.soname(), "libKRT_REV_Spindrift.so");
#if defined(__aarch64__)
    // The module has to match the machine this test was compiled for; a build that isn't AArch64
    // is taken to be x86-64.
    EXPECT_EQ(file.header().e_machine, EM_AARCH64);
#else
    EXPECT_EQ(file.header().e_machine, EM_X86_64);
#endif
}

TEST_F(ModuleFile, ExportsExactlyItsNamesAndNeedsNothing) {
#if defined(SPINDRIFT_SANITIZE)
    // GTEST_SKIP returns from the test body, so neither check below runs in a sanitizer build.
    GTEST_SKIP() << "a sanitizer build's module needs the sanitizer runtimes; the native and "
                    "aarch64 builds check that it needs nothing";
#endif
    // Checks the list itself, 26 + 11, before it is used to judge the module.
    ASSERT_EQ(module_exports().size(), 37u);
    // Comparing with an empty vector, rather than asking whether the result is empty, makes a
    // failure print the problems found.
    EXPECT_EQ(elf::interface_problems(file, module_exports()), std::vector<std::string>{});
}

TEST_F(ModuleFile, KeepsTheMetadataRecordAloneInAReadOnlySection) {
    const elf::Section* meta = file.section(".krt3_meta");
    // section() gives nullptr for a name it doesn't find, so the test has to stop here before the
    // header is read.
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->header.sh_type, SHT_PROGBITS);
    // Equality, not a bit test: SHF_ALLOC alone means mapped at run time and neither writable nor
    // executable. One further flag fails the check.
    EXPECT_EQ(meta->header.sh_flags, uint64_t{SHF_ALLOC});
    EXPECT_EQ(meta->header.sh_addralign, 8u);
    EXPECT_EQ(meta->header.sh_size, 12u);
    EXPECT_EQ(meta->bytes, (std::vector<uint8_t>{0x10, 0x01, 0x00, 0x09, 0x01, 0x00, 0x00, 0x00,
                                                 0x6E, 0x00, 0x00, 0x00}));
    const auto& syms = file.dynamicSymbols();
    const auto record = std::find_if(syms.begin(), syms.end(),
                                     [](const elf::Symbol& s) { return s.name == "g_krt3_meta"; });
    ASSERT_NE(record, syms.end());
    // In a shared object a symbol's value is its virtual address. The record starts where the
    // section starts and both are 12 bytes long, so nothing else shares the section.
    EXPECT_EQ(record->value, meta->header.sh_addr);
    EXPECT_EQ(record->size, 12u);
}

#if defined(__aarch64__)
// The GNU property note's AArch64 feature word, or 0 when absent.
uint32_t aarch64_features(const elf::Section& note) {
    // Walks the notes by byte offset. With one note holding one 4-byte property, the header takes
    // bytes 0 to 11, the name 12 to 15, the property's type and size 16 to 23 and the feature word
    // 24 to 27; padding then brings the end to 32.
    const std::vector<uint8_t>& b = note.bytes;
    size_t at = 0;
    while (at + sizeof(Elf64_Nhdr) <= b.size()) {
        Elf64_Nhdr h;
        // Copied out because a byte vector promises no suitable object or alignment at this
        // offset.
        std::memcpy(&h, b.data() + at, sizeof h);
        const size_t name = at + sizeof h;
        // The name is padded to a multiple of 4: a length of 4 stays 4, a length of 5 takes 8.
        const size_t desc = name + ((h.n_namesz + 3) & ~3u);
        // The length 4 counts the terminating NUL, and the memcmp covers that byte too.
        if (h.n_type == NT_GNU_PROPERTY_TYPE_0 && h.n_namesz == 4 &&
            std::memcmp(b.data() + name, "GNU", 4) == 0) {
            // Each property is a 4-byte type and a 4-byte size, then its data, so 8 bytes must
            // remain in the descriptor for another to be read.
            for (size_t p = desc; p + 8 <= desc + h.n_descsz;) {
                uint32_t type, size;
                std::memcpy(&type, b.data() + p, 4);
                std::memcpy(&size, b.data() + p + 4, 4);
                if (type == GNU_PROPERTY_AARCH64_FEATURE_1_AND && size >= 4) {
                    uint32_t features;
                    std::memcpy(&features, b.data() + p + 8, 4);
                    return features;
                }
                // Property data is padded to 8 bytes: a 4-byte value moves p on by 16, not 12.
                p += 8 + ((size + 7) & ~7u);
            }
        }
        // The descriptor is padded to 8 as well, so the next header is looked for at an aligned
        // distance from this descriptor.
        at = desc + ((h.n_descsz + 7) & ~7u);
    }
    return 0;
}

TEST_F(ModuleFile, IsMarkedForBranchTargetsAndReturnAddressSigning) {
    const elf::Section* note = file.section(".note.gnu.property");
    ASSERT_NE(note, nullptr);
    const uint32_t features = aarch64_features(*note);
    // The linker sets a bit of this word only when every object it joined has it, so a single
    // unmarked object in the module would clear it.
    EXPECT_TRUE(features & GNU_PROPERTY_AARCH64_FEATURE_1_BTI);
    EXPECT_TRUE(features & GNU_PROPERTY_AARCH64_FEATURE_1_PAC);
    // A loader works from program headers rather than sections, so the note must also be reachable
    // through its own segment.
    EXPECT_TRUE(std::any_of(file.segments().begin(), file.segments().end(),
                            [](const Elf64_Phdr& p) { return p.p_type == PT_GNU_PROPERTY; }));
}
#endif

// Tests the checker itself: if interface_problems always came back empty, the module's export test
// would pass for nothing. fixture_table is a data object listed as a function on purpose, and
// fixture_gone is a name the fixture doesn't export.
TEST(InterfaceCheck, SeesAnExtraExportAnUndefinedSymbolANeededLibraryAndAWrongType) {
    const elf::File leaky(LEAKY_FIXTURE_PATH);
    const std::vector<std::string> problems = elf::interface_problems(
        leaky,
        {{"fixture_routine", STT_FUNC}, {"fixture_table", STT_FUNC}, {"fixture_gone", STT_FUNC}});
    for (const char* expected :
         {"unexpected export fixture_extra", "undefined symbol puts", "DT_NEEDED libc.so.6",
          "fixture_table is OBJECT, expected FUNC", "missing export fixture_gone"}) {
        EXPECT_NE(std::find(problems.begin(), problems.end(), expected), problems.end())
            << expected;
    }
    // The one entry that is listed correctly must be named in no problem, so the checker can't
    // pass by reporting everything.
    EXPECT_EQ(
        std::count_if(problems.begin(), problems.end(),
                      [](const std::string& p) { return p.find("fixture_routine") != p.npos; }),
        0);
}

}  // namespace
