// The image's own routines, called directly in the mapped image: the
// division-free decimal conversion and the byte routines.
#include <gtest/gtest.h>

#include <string>

#include "image_file.h"

namespace bootinfo_test {
namespace {

using AppendDecimal = void (*)(uint32_t, CHAR16**);
using Memcmp = int (*)(const void*, const void*, size_t);
using Memmove = void* (*)(void*, const void*, size_t);
using Memset = void* (*)(void*, int, size_t);

// GoogleTest builds a fresh fixture for each test, so the image file is read and mapped anew each
// time and no test sees memory another one changed.
class BootinfoRoutinesTest : public ::testing::Test {
protected:
    std::vector<uint8_t> bytes_ = read_image_file();
    // Must stay declared below bytes_: members initialize in declaration order and the mapping is
    // built from those bytes. Index 1 needs load_addresses() to hold at least two entries.
    MappedImage image_{bytes_, load_addresses()[1]};
};

// Runs append_decimal into a buffer that already holds a prefix and is
// poisoned after it; returns the text and checks the cursor and the NUL.
std::string decimal_of(AppendDecimal append_decimal, uint32_t value) {
    // The '<', the ten digits of the largest uint32_t and the NUL take 12 units, which leaves four
    // '#' units to show an overrun.
    CHAR16 buffer[16];
    for (CHAR16& unit : buffer) unit = u'#';
    buffer[0] = u'<';
    CHAR16* cursor = buffer + 1;
    append_decimal(value, &cursor);
    std::string text;
    // The text is whatever lies between the start and the moved cursor, so a cursor that was not
    // advanced gives an empty string and fails the caller's comparison.
    for (CHAR16* p = buffer + 1; p < cursor; ++p) text += static_cast<char>(*p);
    // For 10 the cursor ends at buffer + 3: the NUL is buffer[3] and buffer[4] must still be '#'.
    EXPECT_EQ(*cursor, 0) << "NUL at the cursor for " << value;
    EXPECT_EQ(cursor[1], u'#') << "nothing written past the NUL for " << value;
    EXPECT_EQ(buffer[0], u'<');
    return text;
}

TEST_F(BootinfoRoutinesTest, AppendDecimalGivesTheExactDigitsOfEdgeValues) {
    auto append_decimal = image_.routine<AppendDecimal>("append_decimal");
    const std::vector<std::pair<uint32_t, const char*>> cases = {
        {0, "0"},
        {1, "1"},
        {9, "9"},
        {10, "10"},
        {65535, "65535"},
        {100000, "100000"},
        {999999999, "999999999"},
        {1000000000, "1000000000"},
        {1000000001, "1000000001"},
        {1999999999, "1999999999"},
        {2147483648u, "2147483648"},
        {4000000000u, "4000000000"},
        {4294967295u, "4294967295"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(decimal_of(append_decimal, value), text);
    }
}

TEST_F(BootinfoRoutinesTest, AppendDecimalIsExactAroundEveryPowerOfTenAndAcrossTheRange) {
    auto append_decimal = image_.routine<AppendDecimal>("append_decimal");
    std::vector<uint32_t> values;
    for (uint64_t p = 1; p <= 1000000000; p *= 10) {
        for (int64_t d = -3; d <= 3; ++d) {
            int64_t v = static_cast<int64_t>(p) + d;
            // With p = 1 the offsets -3 and -2 give -2 and -1, which have no unsigned counterpart
            // here.
            if (v >= 0) values.push_back(static_cast<uint32_t>(v));
        }
        // These sit just below a change of leading digit, such as 299 for p = 100 and k = 3. For p
        // = 1000000000 and k from 5 the cast wraps, so 4999999999 becomes 705032703, which is
        // still a valid input.
        for (uint64_t k = 2; k <= 9; ++k) values.push_back(static_cast<uint32_t>(k * p - 1));
    }
    // A sweep with a step prime to 10, so every residue pattern shows up.
    for (uint64_t v = 0; v <= 0xFFFFFFFFull; v += 104729 * 7)
        values.push_back(static_cast<uint32_t>(v));
    for (uint32_t v = 0; v < 20000; ++v) values.push_back(v);
    for (uint32_t value : values) {
        // ASSERT stops at the first wrong value instead of reporting thousands of failures from
        // one broken digit step.
        ASSERT_EQ(decimal_of(append_decimal, value), std::to_string(value)) << "value " << value;
    }
}

TEST_F(BootinfoRoutinesTest, MemcmpReturnsTheUnsignedDifferenceAtTheFirstMismatch) {
    auto memcmp_ = image_.routine<Memcmp>("memcmp");
    const uint8_t a[] = {1, 2, 0x80, 4, 9};
    const uint8_t b[] = {1, 2, 0x01, 4, 0};
    EXPECT_EQ(memcmp_(a, b, 2), 0);
    // The mismatch at index 2 decides, not the later one at index 4. Signed bytes would give -128
    // - 1 = -129 instead of 127.
    EXPECT_EQ(memcmp_(a, b, 5), 0x80 - 0x01) << "bytes compare as unsigned";
    EXPECT_EQ(memcmp_(b, a, 5), 0x01 - 0x80);
    EXPECT_EQ(memcmp_(a, b, 0), 0);
    const uint8_t c[] = {1, 2, 0x80, 4, 0};
    EXPECT_EQ(memcmp_(a, c, 4), 0);
    EXPECT_EQ(memcmp_(a, c, 5), 9);
}

TEST_F(BootinfoRoutinesTest, MemmoveAndMemcpyCopyOverlappingRangesInBothDirections) {
    for (const char* name : {"memmove", "memcpy"}) {
        auto move = image_.routine<Memmove>(name);
        uint8_t up[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        // The ranges overlap with the destination two bytes up, so a plain ascending byte copy
        // would read bytes it had already overwritten and repeat 0, 1 through up[7].
        EXPECT_EQ(move(up + 2, up, 6), up + 2) << name;
        const uint8_t up_expected[10] = {0, 1, 0, 1, 2, 3, 4, 5, 8, 9};
        EXPECT_EQ(std::memcmp(up, up_expected, 10), 0) << name << ": destination above source";

        uint8_t down[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        // Here a descending byte copy would fail: down[5] becomes 8 first, and down[2] would then
        // pick up that 8 instead of 5.
        EXPECT_EQ(move(down, down + 3, 6), down) << name;
        const uint8_t down_expected[10] = {3, 4, 5, 6, 7, 8, 6, 7, 8, 9};
        EXPECT_EQ(std::memcmp(down, down_expected, 10), 0) << name << ": destination below source";

        uint8_t same[4] = {7, 8, 9, 10};
        move(same, same, 4);
        const uint8_t same_expected[4] = {7, 8, 9, 10};
        EXPECT_EQ(std::memcmp(same, same_expected, 4), 0) << name;

        uint8_t untouched[3] = {1, 2, 3};
        move(untouched + 1, untouched, 0);
        EXPECT_EQ(untouched[1], 2) << name << ": zero bytes copy nothing";
    }
}

TEST_F(BootinfoRoutinesTest, MemsetStoresTheLowByteOfTheValue) {
    auto memset_ = image_.routine<Memset>("memset");
    uint8_t buffer[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // 0x1AB does not fit a byte and is cut to 0xAB. The ones left at index 0, 6 and 7 show that
    // the fill kept to its five bytes.
    EXPECT_EQ(memset_(buffer + 1, 0x1AB, 5), buffer + 1);
    const uint8_t expected[8] = {1, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB, 1, 1};
    EXPECT_EQ(std::memcmp(buffer, expected, 8), 0);
    memset_(buffer, -1, 1);
    EXPECT_EQ(buffer[0], 0xFF);
}

}  // namespace
}  // namespace bootinfo_test
