// The module's search for one environment entry, as the kernel lists the
// environment (each entry ended by a zero byte), read in pieces of any size.
#include "module/environment_entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

constexpr char kEntry[] = "SPINDRIFT_NO_AVX2=1";

// Feeds the environment in pieces, the last one cut to what is left, and asks for the result only
// at the end. A match can still be undone: after "=1" a further 0 makes it another value. An empty
// environment feeds nothing.
bool found_in(const std::string& environment, size_t piece) {
    EnvironmentEntryFinder finder(kEntry);
    for (size_t at = 0; at < environment.size(); at += piece)
        finder.feed(environment.data() + at, std::min(piece, environment.size() - at));
    return finder.found();
}

struct Case {
    const char* what;
    std::string environment;
    bool found;
};

// The lengths are given because a string built from the literal alone would end at its first zero
// byte. "A=b", its zero and the 19 characters of the entry make 23.
const Case kCases[] = {
    {"alone", std::string("SPINDRIFT_NO_AVX2=1\0", 20), true},
    {"among others", std::string("HOME=/root\0SPINDRIFT_NO_AVX2=1\0PATH=/bin\0", 41), true},
    {"the last entry without its zero byte", std::string("A=b\0SPINDRIFT_NO_AVX2=1", 23), true},
    {"another value", std::string("SPINDRIFT_NO_AVX2=10\0", 21), false},
    {"a value of 0", std::string("SPINDRIFT_NO_AVX2=0\0", 20), false},
    {"no value", std::string("SPINDRIFT_NO_AVX2=\0", 19), false},
    {"a longer name", std::string("XSPINDRIFT_NO_AVX2=1\0", 21), false},
    {"in another entry's value", std::string("A=SPINDRIFT_NO_AVX2=1\0", 22), false},
    {"a prefix at the end", std::string("A=b\0SPINDRIFT_NO", 16), false},
    {"empty", std::string(), false},
};

TEST(EnvironmentEntry, FindsOnlyTheWholeEntryInPiecesOfAnySize) {
    for (const Case& c : kCases) {
        // Pieces of 1 split the entry at every byte; 512 takes each case whole.
        for (size_t piece : {1, 2, 3, 7, 512}) {
            EXPECT_EQ(found_in(c.environment, piece), c.found) << c.what << ", pieces of " << piece;
        }
    }
}

}  // namespace
