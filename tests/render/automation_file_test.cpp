// Automation files: what each line means and how a bad one is reported.
#include <gtest/gtest.h>

#include <sstream>

#include "automation.h"
#include "failure.h"

namespace spindrift::render {
namespace {

// The text comes from memory and no moves.txt exists; the name only has to turn up at the head of
// the error messages. A refused line arrives as a thrown Failure.
std::vector<AutomationEvent> parse(const std::string& text) {
    std::istringstream in(text);
    return parse_automation(in, "moves.txt");
}

TEST(AutomationFile, BlockIsTheNearestBoundary) {
    struct Case {
        double seconds;
        int64_t block;
    };
    // A block is 64 frames at 48 kHz: 750 blocks per second.
    const Case cases[] = {
        {0.0, 0}, {1.0, 750}, {1.0 + 0.4 / 750, 750}, {1.0 + 0.6 / 750, 751}, {2.5, 1875},
    };
    // 1 + 0.4/750 s is 750.4 blocks and gives 750; 1 + 0.6/750 s is 750.6 and gives 751.
    // Truncation would give 750 for both.
    for (const Case& c : cases) EXPECT_EQ(block_at(c.seconds), c.block) << c.seconds;
}

TEST(AutomationFile, LinesBecomeEventsInTimeOrder) {
    auto events = parse(
        "# a comment line\n"
        "\n"
        "2.0 mode hazard   # trailing comment\n"
        "1.0 effect off\n"
        "1.0 dwell 40\n"
        "0.5 fader 0.25\n"
        "3 mute\n"
        "4 onoff ON\n");
    // The comment and the blank line give no event, which leaves six of the eight lines. This has
    // to be an assertion because the indexing below needs all six.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].action, Action::fader);
    EXPECT_FLOAT_EQ(events[0].fader, 0.25f);
    EXPECT_EQ(events[0].block, 375);
    // Lines without an event still count: the fader stands sixth in the text though it is first in
    // time.
    EXPECT_EQ(events[0].line, 6);
    // Same time: file order.
    EXPECT_EQ(events[1].param, 0);
    EXPECT_EQ(events[1].value, 0);
    EXPECT_EQ(events[1].line, 4);
    EXPECT_EQ(events[2].param, 3);
    EXPECT_EQ(events[2].value, 40);
    EXPECT_EQ(events[3].param, 2);
    // Words become numbers: hazard is 2, the third mode from 0 in the order in which the error
    // message lists them.
    EXPECT_EQ(events[3].value, 2);
    EXPECT_EQ(events[3].block, 1500);
    EXPECT_EQ(events[4].action, Action::mute);
    EXPECT_EQ(events[4].block, 2250);
    // onoff reaches the same parameter as effect, number 0, and the upper-case ON is read as 1.
    EXPECT_EQ(events[5].param, 0);
    EXPECT_EQ(events[5].value, 1);
}

TEST(AutomationFile, BadLinesNameFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    // nan, inf and 1e39 are valid spellings of numbers in C++, so they need refusals of their own;
    // 1e39 fits a double but not a float.
    const Case cases[] = {
        {"1.0 dwell 101\n", "moves.txt:1: dwell takes a whole number 0..100, not '101'"},
        {"# ok\n\n1.0 reverb 5\n", "moves.txt:3: unknown parameter 'reverb'"},
        {"soon dwell 5\n", "moves.txt:1: time 'soon' is not a number of seconds"},
        {"-1 dwell 5\n", "moves.txt:1: time '-1' is not a number of seconds"},
        {"nan dwell 5\n", "moves.txt:1: time 'nan' is not a number of seconds"},
        {"1.0 dwell\n", "moves.txt:1: expected \"TIME PARAM VALUE\""},
        {"1.0 dwell 5 6\n", "moves.txt:1: expected \"TIME PARAM VALUE\""},
        {"1.0\n", "moves.txt:1: expected \"TIME PARAM VALUE\""},
        {"1.0 mute now\n", "moves.txt:1: mute takes no value"},
        {"1.0 fader -0.5\n", "moves.txt:1: fader takes a number of 0 or more, not '-0.5'"},
        {"1.0 fader inf\n", "moves.txt:1: fader takes a number of 0 or more, not 'inf'"},
        {"1.0 fader 1e39\n", "moves.txt:1: fader takes a number of 0 or more, not '1e39'"},
        {"1.0 mode loud\n", "moves.txt:1: mode takes stable, critical or hazard, not 'loud'"},
        {"1.0 mode 3\n", "moves.txt:1: mode takes stable, critical or hazard, not '3'"},
        {"1.0 trail maybe\n", "moves.txt:1: trail takes on or off, not 'maybe'"},
        {"1.0 entry 1\n", "moves.txt:1: unknown parameter 'entry'"},
        {"1e7 dwell 5\n", "moves.txt:1: time '1e7' is not a number of seconds"},
    };
    for (const Case& c : cases) {
        try {
            parse(c.text);
            // Runs only when parse returned normally. It records the failure without throwing, so
            // the loop goes on to the next row.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code(), Exit::usage) << c.text;
            EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos)
                << c.text << " gave: " << failure.what();
        }
    }
}

}  // namespace
}  // namespace spindrift::render
