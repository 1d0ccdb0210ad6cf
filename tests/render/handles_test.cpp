// Refused files leave no descriptor open: every refusal, in the tool's own
// process, gives back what it opened.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <limits>

#include "audio_fixtures.h"
#include "failure.h"
#include "frame_source.h"
#include "output_file.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace spindrift::render::test {
namespace {

using spindrift::test::read_text;
using spindrift::test::TempDir;
using spindrift::test::write_text;

// Open descriptors of this process, the directory's own one not counted.
int open_descriptors() {
    // The count takes in the descriptor that opendir itself holds, which is why one is taken off
    // at the end. Names that begin with a dot are "." and "..", not descriptors. Where the
    // directory cannot be opened the result is -1, which the test's check for a count above zero
    // turns into a failure.
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    return count - 1;
}

// Reads to the end in blocks of 256 interleaved stereo frames, because some refusals come only
// once the data is reached, not when the file is opened. The samples are thrown away; what matters
// is the Failure that ends the loop, or its absence.
void read_all(const std::string& path) {
    FileSource source(path);
    float stereo[2 * 256];
    while (source.read(stereo, 256) > 0) {
    }
}

void write_wav(const std::string& path, int rate) {
    OutputFile out(path, output_format(path, std::nullopt), rate);
    out.commit();
}

// Takes its Audio by value, so that a case can set the format of a fresh test signal within one
// expression.
Audio with_format(Audio audio, int format) {
    audio.format = format;
    return audio;
}

// `setup` runs once and `refused` four times in the same folder, so a refusal must leave the
// folder fit to be refused again.
struct Refusal {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::function<void(const TempDir&)> refused;  // throws Failure
    Exit code;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

const std::vector<Refusal>& refusals() {
    // clang-format off
    static const std::vector<Refusal> table = {
        {"missing input", [](const TempDir&) {}, [](const TempDir& d) { read_all(d.file("in.wav")); },
         Exit::input},
        {"non-audio input", [](const TempDir& d) { write_text(d.file("in.wav"), "just some text\n"); },
         [](const TempDir& d) { read_all(d.file("in.wav")); }, Exit::input},
        {"three channels", [](const TempDir& d) { write_audio(d.file("in.wav"), test_signal(48000, 3, 480)); },
         [](const TempDir& d) { read_all(d.file("in.wav")); }, Exit::input},
        {"truncated WAV",
         [](const TempDir& d) {
             // 4800 stereo frames of 16 bits are 19200 bytes of samples. Cutting the file in half
             // leaves the header announcing all of them with only about half present.
             write_audio(d.file("in.wav"), with_format(test_signal(48000, 2, 4800), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
             std::string bytes = read_text(d.file("in.wav"));
             write_text(d.file("in.wav"), bytes.substr(0, bytes.size() / 2));
         },
         [](const TempDir& d) { read_all(d.file("in.wav")); }, Exit::input},
        {"NaN sample",
         [](const TempDir& d) {
             // Frame 4000 lies in the sixteenth block that read_all asks for (15 * 256 = 3840
             // frames come before it), so the bad sample sits well behind a valid header and many
             // good frames.
             Audio a = test_signal(48000, 2, 4800);
             a.at(4000, 0) = std::numeric_limits<float>::quiet_NaN();
             write_audio(d.file("in.wav"), a);
         },
         [](const TempDir& d) { read_all(d.file("in.wav")); }, Exit::input},
        {"output is a directory", [](const TempDir& d) { mkdir(d.file("out.wav").c_str(), 0755); },
         [](const TempDir& d) { write_wav(d.file("out.wav"), 48000); }, Exit::output},
        {"output the encoder refuses", [](const TempDir&) {},
         [](const TempDir& d) { write_wav(d.file("out.wav"), 0); }, Exit::output},
    };
    // clang-format on
    return table;
}

class RefusedFile : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedFile, LeavesNoDescriptorOpen) {
    const Refusal& c = GetParam();
    TempDir dir;
    c.setup(dir);
    // Taken after setup, so the case's own input, or the directory standing in the output's place,
    // counts as expected.
    const std::vector<std::string> entries = dir.entries();
    // Only a Failure is caught: another exception type escapes and fails the test. A call that
    // returns normally is reported as not refused.
    const auto refuse = [&] {
        try {
            c.refused(dir);
            ADD_FAILURE() << "not refused";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code(), c.code) << failure.what();
        }
    };
    refuse();  // a library's first use may open what it keeps
    const int before = open_descriptors();
    ASSERT_GT(before, 0);
    // Three more refusals, so that even one descriptor kept by each would raise the count by
    // three.
    for (int i = 0; i < 3; ++i) refuse();
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(dir.entries(), entries);  // no temporary left behind
}

INSTANTIATE_TEST_SUITE_P(Render, RefusedFile, testing::ValuesIn(refusals()),
                         spindrift::test::CaseName());

}  // namespace
}  // namespace spindrift::render::test
