// Every refused render: its message, its exit code, and no OUT left behind
// (an OUT that was there before stays as it was).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include "audio_fixtures.h"
#include "engine.h"
#include "params.h"
#include "tests/support/case_name.h"
#include "tool_runner.h"

namespace spindrift::render::test {
namespace {

// One refused command line. The test runs setup in a fresh directory, expands args, runs the tool
// and compares the exit code and stderr with the last two fields.
struct Case {
    const char* name;
    std::function<void(const TempDir&)> setup;  // makes in.* (and more) in the directory
    // Files need the prefix so that they land in the temporary directory, where the snapshots can
    // see them. A lone "-" stays as it is and means a pipe.
    std::vector<std::string> args;              // "@" prefixes a name in the directory
    int exitCode;
    // Looked for as a substring of stderr, so a row can leave out the directory's path, or stop
    // before a figure it does not pin down.
    std::string message;
};

// The static table is built on the first call and lives until the program ends, so the reference
// stays valid. Where a row names in.wav but its setup makes none, the row also fixes an order:
// apart from "missing input", the mistake in the arguments must be reported before the absent
// file.
const std::vector<Case>& cases() {
    // clang-format off
    static const std::vector<Case> table = {
        {"missing input", [](const TempDir&) {}, {"render", "@in.wav", "@out.wav"}, kInput,
         "in.wav: No such file or directory"},
        {"directory as input", [](const TempDir& d) { mkdir(d.file("in.wav").c_str(), 0755); },
         {"render", "@in.wav", "@out.wav"}, kInput, "in.wav: is a directory, not an audio file"},
        {"pipe as input", [](const TempDir& d) { mkfifo(d.file("in.wav").c_str(), 0644); },
         {"render", "@in.wav", "@out.wav"}, kInput, "in.wav: is not a regular file"},
        {"non-audio input", [](const TempDir& d) { write_text(d.file("in.wav"), "just some text\n"); },
         {"render", "@in.wav", "@out.wav"}, kInput, "in.wav: not an audio file libsndfile reads"},
        {"truncated WAV",
         [](const TempDir& d) {
             // 4800 frames of 2 channels at 2 bytes a sample make the 19200 bytes that the message
             // quotes. The header still declares them after the cut, so the mismatch shows without
             // decoding a sample.
             Audio a = test_signal(48000, 2, 4800);
             a.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
             write_audio(d.file("in.wav"), a);
             truncate_to_half(d.file("in.wav"));
         },
         {"render", "@in.wav", "@out.wav"}, kInput,
         "in.wav: is truncated: its data chunk declares 19200 bytes but only"},
        {"truncated AIFF",
         [](const TempDir& d) {
             // The same signal in the other chunked format: here the declared size that no longer
             // fits the file belongs to the SSND chunk.
             Audio a = test_signal(48000, 2, 4800);
             a.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
             write_audio(d.file("in.aiff"), a);
             truncate_to_half(d.file("in.aiff"));
         },
         {"render", "@in.aiff", "@out.wav"}, kInput, "in.aiff: is truncated: its SSND chunk declares"},
        {"truncated FLAC",
         [](const TempDir& d) {
             // Compressed audio has no fixed number of bytes per frame to hold against the file's
             // length, so the message expected here names a frame, not byte counts.
             Audio a = test_signal(48000, 2, 48000);
             a.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
             write_audio(d.file("in.flac"), a);
             truncate_to_half(d.file("in.flac"));
         },
         {"render", "@in.flac", "@out.wav"}, kInput, "in.flac: is damaged or truncated at frame"},
        {"three channels", [](const TempDir& d) { write_audio(d.file("in.wav"), test_signal(48000, 3, 480)); },
         {"render", "@in.wav", "@out.wav"}, kInput, "in.wav: has 3 channels; only mono and stereo are supported"},
        {"NaN sample",
         [](const TempDir& d) {
             // The fixture's default float format matters: PCM integers cannot hold a NaN. The
             // message counts channels from 1, so index 1 becomes channel 2, and 20000 / 48000
             // gives the 0.416667 s.
             write_audio(d.file("in.wav"), with_sample(std::numeric_limits<float>::quiet_NaN()));
         },
         {"render", "@in.wav", "@out.wav"}, kInput,
         "in.wav: NaN sample at channel 2 (right), frame 20000 (0.416667 s); refusing to render it"},
        {"infinite sample",
         [](const TempDir& d) {
             // Negative on purpose: a check that only compared samples with a positive limit would
             // let this one through.
             write_audio(d.file("in.wav"), with_sample(-std::numeric_limits<float>::infinity()));
         },
         {"render", "@in.wav", "@out.wav"}, kInput, "in.wav: infinite sample at channel 2 (right), frame 20000"},
        {"NaN sample keeps an existing OUT",
         [](const TempDir& d) {
             // Puts known text under OUT's name before the run. The bad sample comes late, so a
             // tool that wrote straight to OUT would have replaced the text by the time it failed,
             // and the snapshots would differ.
             write_audio(d.file("in.wav"), with_sample(std::numeric_limits<float>::quiet_NaN()));
             write_text(d.file("out.wav"), kPrecious);
         },
         {"render", "@in.wav", "@out.wav"}, kInput, "NaN sample"},
        {"NaN sample while normalising keeps an existing OUT",
         [](const TempDir& d) {
             // A peak is known only once the whole render has been seen, so normalising cannot
             // finish OUT in a single pass. The old file has to survive on this route too.
             write_audio(d.file("in.wav"), with_sample(std::numeric_limits<float>::quiet_NaN()));
             write_text(d.file("out.wav"), kPrecious);
         },
         {"render", "@in.wav", "@out.wav", "--normalize"}, kInput, "NaN sample"},
        {"normalising over full scale", [](const TempDir&) {}, {"ir", "@out.wav", "--normalize=3"}, kUsage,
         "--normalize takes a peak level in dBFS of 0 or less, not '3'"},
        {"normalising to no level", [](const TempDir&) {}, {"ir", "@out.wav", "--normalize=loud"}, kUsage,
         "--normalize takes a peak level in dBFS of 0 or less, not 'loud'"},
        {"output directory missing", [](const TempDir&) {}, {"ir", "@no/such/dir/out.wav"}, kOutput,
         "out.wav: cannot be written: No such file or directory"},
        {"output under a file",
         [](const TempDir& d) { write_text(d.file("plain"), "x"); }, {"ir", "@plain/out.wav"}, kOutput,
         "plain/out.wav: cannot be written: Not a directory"},
        {"output is a directory", [](const TempDir& d) { mkdir(d.file("out.wav").c_str(), 0755); },
         {"ir", "@out.wav"}, kOutput, "out.wav: is a directory"},
        {"unknown output type", [](const TempDir&) {}, {"ir", "@out.xyz"}, kUsage,
         "out.xyz: unknown output type 'xyz'; use .wav, .aiff, .aif, .flac,"},
        {"unknown output type by --type", [](const TempDir&) {}, {"render", "@in.wav", "-", "--type", "xyz"}, kUsage,
         "--type xyz: unknown output type 'xyz'"},
        {"float FLAC", [](const TempDir&) {}, {"ir", "@out.flac", "--format", "f32"}, kUsage,
         "out.flac: .flac holds s24 or s16, not f32"},
        {"sample format for a lossy format", [](const TempDir&) {}, {"ir", "@out.ogg", "--format", "s16"}, kUsage,
         "out.ogg: .ogg has an encoding of its own; --format does not apply"},
        {"a rate the format cannot hold", [](const TempDir& d) { write_audio(d.file("in.wav"), test_signal(44100, 1, 441)); },
         {"render", "@in.wav", "@out.opus"}, kOutput, "out.opus: cannot be written"},
        {"ir to a pipe", [](const TempDir&) {}, {"ir", "-"}, kUsage, "ir writes OUT as a file, not \"-\""},
        {"plot of a pipe", [](const TempDir&) {}, {"render", "@in.wav", "-", "--plot", "@out.png"}, kUsage,
         "--plot needs OUT as a file, not \"-\""},
        {"bad format", [](const TempDir&) {}, {"ir", "@out.wav", "--format", "s8"}, kUsage,
         "--format takes f32, s24 or s16, not 's8'"},
        {"unknown preset", [](const TempDir&) {}, {"ir", "@out.wav", "--preset", "cathedral"}, kUsage,
         "--preset takes room, wash, shimmer or ambience, not 'cathedral'"},
        {"parameter out of range", [](const TempDir&) {}, {"ir", "@out.wav", "--dwell", "101"}, kUsage,
         "--dwell takes a whole number 0..100, not '101'"},
        {"bad mode", [](const TempDir&) {}, {"ir", "@out.wav", "--mode=loud"}, kUsage,
         "--mode takes stable, critical or hazard, not 'loud'"},
        {"unknown option", [](const TempDir&) {}, {"ir", "@out.wav", "--reverb", "5"}, kUsage,
         "unknown option '--reverb'"},
        {"negative tail", [](const TempDir&) {}, {"ir", "@out.wav", "--tail", "-1"}, kUsage,
         "--tail takes seconds from 0 to 1e6, not '-1'"},
        {"endless tail", [](const TempDir&) {}, {"ir", "@out.wav", "--tail", "1e300"}, kUsage,
         "--tail takes seconds from 0 to 1e6, not '1e300'"},
        {"fader beyond float", [](const TempDir&) {}, {"ir", "@out.wav", "--fader", "1e39"}, kUsage,
         "--fader takes a number of 0 or more, not '1e39'"},
        {"option without value", [](const TempDir&) {}, {"ir", "@out.wav", "--gain"}, kUsage,
         "--gain needs a value"},
        {"lone dash with a value", [](const TempDir&) {}, {"ir", "@out.wav", "-=1"}, kUsage,
         "unknown option '-'"},
        {"too many files", [](const TempDir&) {}, {"render", "@a.wav", "@b.wav", "@out.wav"}, kUsage,
         "render takes IN OUT"},
        {"automation file error",
         [](const TempDir& d) { write_text(d.file("moves.txt"), "# moves\n0.5 dwell 40\n0.7 wetmix lots\n"); },
         {"ir", "@out.wav", "--automation", "@moves.txt"}, kUsage,
         "moves.txt:3: wetmix takes a whole number 0..100, not 'lots'"},
        {"automation file missing", [](const TempDir&) {}, {"ir", "@out.wav", "--automation", "@moves.txt"},
         kUsage, "moves.txt: cannot open the automation file"},
        {"module missing", [](const TempDir&) {}, {"ir", "@out.wav", "--module", "@none.so"}, kEngine,
         "none.so"},
        {"module not a module",
         [](const TempDir& d) { write_text(d.file("fake.so"), "not an ELF file"); },
         {"ir", "@out.wav", "--module", "@fake.so"}, kEngine, "fake.so"},
    };
    // clang-format on
    return table;
}

// The parameter is a whole table row, which makes each row a test that passes or fails by itself.
class RefusedRender : public testing::TestWithParam<Case> {};

// Success here means that the tool failed in the right way: the expected code, the expected words
// and an untouched directory.
TEST_P(RefusedRender, SaysWhyAndLeavesNoOutput) {
    const Case& c = GetParam();
    TempDir dir;
    c.setup(dir);
    // Taken after setup, so the inputs and an OUT placed there count as the starting state, and
    // before the run, so that whatever the tool leaves behind shows as a difference.
    const Snapshot before = snapshot(dir);
    ProcessResult run = run_tool(in_dir(dir, c.args));

    // Expectations, not assertions: a wrong exit code still lets the message and the directory be
    // checked, and one run then shows all three results.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << "stderr: " << run.err;
    // Nothing new in the directory (no OUT, no temporary), and nothing changed.
    EXPECT_EQ(snapshot(dir), before);
}

// gtest wants parameterised test names to be unique and free of spaces, so the table's wording
// cannot serve unchanged; the generator passed last supplies the names.
INSTANTIATE_TEST_SUITE_P(Render, RefusedRender, testing::ValuesIn(cases()),
                         spindrift::test::CaseName());

// Help that was asked for is an answer, so it is looked for on stdout with exit code 0. The last
// string in the list is a usage line, not an option.
TEST(RenderCommandLine, HelpNamesEveryOptionAndExitsZero) {
    ProcessResult run = run_tool({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* option :
         {"--effect", "--mode", "--dwell", "--gain", "--wetmix", "--mono", "--trail", "--fader",
          "--tail", "--normalize", "--automation", "--format", "--bits", "--plot", "--module",
          "--quiet", "--version", "spindrift ir OUT"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

// Each parameter's entry in the help ends in the default that the loaded
// module's descriptor gives (the tool's own for --effect, then the module's).
TEST(RenderCommandLine, HelpGivesTheModulesDefaults) {
    // Fetched once, before the loop, since the text is the same for all parameters.
    const std::string help = run_tool({"--help"}).out;
    Module module(SPINDRIFT_MODULE_PATH);
    for (const ParamDef& def : kParams) {
        // The two leading spaces and the space after the name tie the match to the start of an
        // entry, so a longer option that begins with the same letters is not taken for it.
        const size_t at = help.find("  --" + std::string(def.name) + " ");
        // Must stop the test here: substr below throws when given npos as its start.
        ASSERT_NE(at, std::string::npos) << def.name;
        // The entry's words, its line breaks and indents as single spaces.
        std::istringstream words(help.substr(at, help.find("\n  -", at + 1) - at));
        // An entry runs up to the next line that starts with two spaces and a dash. For the last
        // one find gives npos, and substr cuts the huge length down to the end of the text.
        // Joining the words again lets a default match even where the help wraps it over two
        // lines.
        std::string entry;
        for (std::string word; words >> word;) entry += word + " ";
        std::string expected =
            "(default " + value_text(def, module.desc(def.param).defaultValue) + ")";
        // This parameter has two defaults: the tool turns the effect on, whatever the module's
        // descriptor says. The expected text ends in a comma because the entry goes on after the
        // module's value, so the closing bracket cannot be part of the match.
        if (def.param == fxparam::kOnOff) {
            expected = "(default on: the module's own default, " +
                       value_text(def, module.desc(def.param).defaultValue) + ",";
        }
        EXPECT_NE(entry.find(expected), std::string::npos) << entry << "\nlacks: " << expected;
    }
}

// --version answers alone or among a command's words, and renders nothing.
TEST(RenderCommandLine, VersionIsTheProjectsAndRendersNothing) {
    // The second line gives render one file instead of two, so --version has to win over the
    // complaint about missing arguments. The third is a complete command that would write out.wav
    // if it were carried out.
    const std::vector<std::vector<std::string>> lines = {
        {"--version"},
        {"render", "@out.wav", "--version"},
        {"ir", "@out.wav", "--dwell", "40", "--version"}};
    for (const std::vector<std::string>& line : lines) {
        // A new directory for each line keeps a file left by one run from being blamed on the
        // next.
        TempDir dir;
        std::vector<std::string> args;
        // The same "@" convention as in the table of refused renders, applied word by word.
        for (const std::string& a : line)
            args.push_back(a.starts_with('@') ? dir.file(a.substr(1)) : a);
        ProcessResult run = run_tool(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Compares the whole output, so an extra line would fail. The literals join at compile
        // time, which requires SPINDRIFT_VERSION to be defined as a quoted string.
        EXPECT_EQ(run.out, "spindrift " SPINDRIFT_VERSION "\n");
        // No setup ran here, so the directory must still be empty, without even a temporary file.
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
}

// An empty command line is not treated as a request for help: the reason goes to stderr and the
// exit code is the one for bad usage.
TEST(RenderCommandLine, NoCommandIsAUsageError) {
    ProcessResult run = run_tool({});
    EXPECT_EQ(run.exitCode, kUsage);
    EXPECT_NE(run.err.find("no command given"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace spindrift::render::test
