// GetFxPackage and the descriptor records, byte by byte as the host reads
// them from the loaded module, and the value-to-text routines.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <array>
#include <cstring>
#include <string>

#include "engine/engine.h"

namespace {

using spindrift::Module;

// Not zero, so a byte the module clears differs from one it leaves alone.
constexpr uint8_t kPattern = 0xA5;

class Package : public ::testing::Test {
protected:
    Module m{SPINDRIFT_MODULE_PATH};
    const void* sym(const char* name) const { return m.symbol(name); }
};

TEST_F(Package, GetFxPackageFillsItsThreeFieldsAndLeavesTheHostsBytes) {
    auto getPackage = m.fn<void (*)(FxPackage*)>("GetFxPackage");
    ASSERT_NE(getPackage, nullptr);
    // The second call gets a fresh record, so it must fill the fields again and not only the first
    // time.
    for (int call = 0; call < 2; ++call) {
        std::array<uint8_t, sizeof(FxPackage)> record;
        record.fill(kPattern);
        getPackage(reinterpret_cast<FxPackage*>(record.data()));
        FxPackage p;
        std::memcpy(&p, record.data(), sizeof p);
        EXPECT_EQ(p.paramCount, 8u);
        EXPECT_EQ(static_cast<const void*>(p.params), sym("PerticleR"));
        EXPECT_EQ(reinterpret_cast<const void*>(p.muteRoutine),
                  sym("Fx_REV_PerticleR_tapmuteMute"));
        // Bytes 4 to 7 and 16 to 23 lie outside the three fields. A routine that cleared or copied
        // the whole record would change them and fail here.
        for (size_t b : {4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23}) {
            EXPECT_EQ(record[b], kPattern) << "byte " << b;
        }
    }
    EXPECT_EQ(static_cast<const void*>(m.package().params), sym("PerticleR"));
}

// Stands for a routine in the table below; EachRecordFieldByField turns it into a pointer.
enum class Text { none, mode, onOff };

struct Record {
    int32_t maxValue, defaultValue, hostInfoA;
    const char* edit;
    const char* process;
    Text text;
    int32_t hostInfoB;
};

// The position in the table is the record's number, so the rows must keep the module's order. A
// null process means that the record must have none; only record 1 has one. Records 0 and 7 share
// an edit routine.
const Record kRecords[8] = {
    {1, 0, 0, "Fx_REV_PerticleR_onf", nullptr, Text::none, 0},
    {-1, 0, 1, "Fx_REV_PerticleR_init", "Fx_REV_PerticleR", Text::none, 0},
    {2, 0, 0, "Fx_REV_PerticleR_Mode_edit", nullptr, Text::mode, 0},
    {100, 75, 100, "Fx_REV_PerticleR_Dwell_edit", nullptr, Text::none, 4},
    {100, 100, 100, "Fx_REV_PerticleR_Gain_edit", nullptr, Text::none, 4},
    {100, 60, 100, "Fx_REV_PerticleR_WetMix_edit", nullptr, Text::none, 4},
    {1, 0, 0, "Fx_REV_PerticleR_Mono_edit", nullptr, Text::onOff, 0},
    {1, 1, 0, "Fx_REV_PerticleR_onf", nullptr, Text::onOff, 1},
};

TEST_F(Package, EachRecordFieldByField) {
    // The expected text routines are taken from the Mode and Mono records themselves. For those
    // two the comparison below shows only that a routine is set; the real findings are that record
    // 7 shares Mono's and that the others have none. What the routines write is tested further
    // down.
    const FxTextRoutine modeText = m.desc(fxparam::kMode).textRoutine;
    const FxTextRoutine onOffText = m.desc(fxparam::kMono).textRoutine;
    ASSERT_NE(modeText, nullptr);
    ASSERT_NE(onOffText, nullptr);
    EXPECT_NE(modeText, onOffText);
    for (int n = 0; n < 8; ++n) {
        const FxParamDesc& d = m.desc(n);
        const Record& r = kRecords[n];
        EXPECT_EQ(d.maxValue, r.maxValue) << n;
        EXPECT_EQ(d.defaultValue, r.defaultValue) << n;
        EXPECT_EQ(d.hostInfoA, r.hostInfoA) << n;
        EXPECT_EQ(d.zero0, 0) << n;
        EXPECT_EQ(reinterpret_cast<const void*>(d.editRoutine), sym(r.edit)) << n;
        // Symbols are looked up by name and compared by address, so the record must point at the
        // exported routine itself.
        EXPECT_EQ(reinterpret_cast<const void*>(d.processRoutine),
                  r.process ? sym(r.process) : nullptr)
            << n;
        const FxTextRoutine text = r.text == Text::mode    ? modeText
                                   : r.text == Text::onOff ? onOffText
                                                           : nullptr;
        EXPECT_EQ(d.textRoutine, text) << n;
        EXPECT_EQ(d.hostInfoB, r.hostInfoB) << n;
        EXPECT_EQ(d.zero1, 0) << n;
    }
}

TEST_F(Package, TheEntryRecordsMaxValueIsAllOnes) {
    uint8_t bytes[4];
    // Reads the field as raw bytes, as a host would find them: -1 is four times 0xFF.
    std::memcpy(bytes, &m.desc(fxparam::kEntry).maxValue, 4);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

// The size the dynamic symbol table gives an exported object.
size_t symbol_size(const void* address) {
    Dl_info info{};
    void* entry = nullptr;
    // RTLD_DL_SYMENT makes dladdr1 store the symbol's table entry in entry. A failed lookup
    // returns 0, which then fails the comparison with the expected size.
    if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 || entry == nullptr) return 0;
    return static_cast<const ElfW(Sym)*>(entry)->st_size;
}

TEST_F(Package, TheDescriptorsAndTheMetadataAreExportedWithTheirSizes) {
    // Eight records of 48 bytes each: 8 * 48 = 384.
    EXPECT_EQ(symbol_size(sym("PerticleR")), 384u);
    EXPECT_EQ(symbol_size(sym("g_krt3_meta")), 12u);
    const auto* meta = static_cast<const uint8_t*>(sym("g_krt3_meta"));
    EXPECT_EQ(std::vector<uint8_t>(meta, meta + 12),
              (std::vector<uint8_t>{0x10, 0x01, 0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x6E, 0x00,
                                    0x00, 0x00}));
}

struct TextCase {
    int record;
    uint32_t value;
    std::string label;  // written with one zero byte after it
};

TEST_F(Package, TextRoutinesWriteTheLabelAndOneZeroByteAndNothingMore) {
    const TextCase cases[] = {
        {fxparam::kMode, 0, "Stable"}, {fxparam::kMode, 1, "Critical"},
        {fxparam::kMode, 2, "Hazard"}, {fxparam::kMono, 0, "Off"},
        {fxparam::kMono, 1, "On"},     {fxparam::kTrail, 0, "Off"},
        {fxparam::kTrail, 1, "On"},
    };
    for (const TextCase& c : cases) {
        std::array<char, 16> out;
        // Filled with a non-zero byte, so the end of the text is seen only if the routine wrote
        // it.
        out.fill(static_cast<char>(kPattern));
        m.desc(c.record).textRoutine(c.value, out.data());
        // For "On" this is 3: two letters and the zero at byte 2, while bytes 3 to 15 must keep
        // the pattern.
        const size_t written = c.label.size() + 1;
        // Built with the label's length, so a missing zero byte cannot make the read run past the
        // buffer; the next line checks that byte by itself.
        EXPECT_EQ(std::string(out.data(), c.label.size()), c.label);
        EXPECT_EQ(out[c.label.size()], 0) << c.label;
        for (size_t b = written; b < out.size(); ++b) {
            EXPECT_EQ(static_cast<uint8_t>(out[b]), kPattern) << c.label << " byte " << b;
        }
    }
}

}  // namespace
