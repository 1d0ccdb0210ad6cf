// Attacks on what a user gives the tool: each is refused or handled, and
// afterwards every file the run was not asked to write is as it was (the
// input untouched, an old output intact) and no temporary is left.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <set>
#include <thread>

#include "audio_fixtures.h"
#include "tests/support/case_name.h"
#include "tool_runner.h"
#include "unique_fd.h"

namespace spindrift::render::test {
namespace {

using spindrift::test::RunningProcess;

void write_input(const TempDir& dir, const Audio& audio, const char* name = "in.wav") {
    write_audio(dir.file(name), audio);
}

// A 64-bit float WAV holding one value beyond the float range.
void write_double_input(const TempDir& dir, double value) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_DOUBLE;
    SNDFILE* file = sf_open(dir.file("in.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<double> samples(4800, 0.25);
    samples[1000] = value;
    sf_writef_double(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
}

// A setup: in.wav, 16-bit in `container`, cut to its first half.
std::function<void(const TempDir&)> truncated_pcm16(int container) {
    return [container](const TempDir& d) {
        write_input(d, with_sample(0.5f, container | SF_FORMAT_PCM_16));
        truncate_to_half(d.file("in.wav"));
    };
}

// A 16-bit WAV whose header gives `rate` (its fmt chunk comes first).
void write_input_at_rate(const TempDir& dir, uint32_t rate) {
    Audio audio = test_signal(48000, 1, 1000);
    audio.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    write_input(dir, audio);
    std::string bytes = read_text(dir.file("in.wav"));
    ASSERT_EQ(bytes.substr(12, 4), "fmt ");
    for (int i = 0; i < 4; ++i) bytes[size_t(24 + i)] = char((rate >> (8 * i)) & 0xFF);
    write_text(dir.file("in.wav"), bytes);
}

// A second of the test signal at `rate` whose output stops being finite
// (where 400 frames of the right channel swing by the float range, from frame
// 20000 on) well before the input's NaN (frame 40000): the reader, which runs
// ahead of the module, meets the NaN first.
Audio huge_then_nan(int rate) {
    Audio audio = test_signal(rate, 2, rate);
    for (int64_t f = 20000; f < 20400; ++f) audio.at(f, 1) = (f / 50) % 2 == 0 ? 3.4e38f : -3.4e38f;
    audio.at(40000, 1) = std::numeric_limits<float>::quiet_NaN();
    return audio;
}

void write_precious_out(const TempDir& dir, mode_t mode = 0644) {
    write_text(dir.file("out.wav"), kPrecious);
    chmod(dir.file("out.wav").c_str(), mode);
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

std::string name_of_length(size_t length) { return std::string(length - 4, 'n') + ".wav"; }

struct Attack {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::vector<std::string> args;  // "@" prefixes a name in the directory
    int exitCode;
    std::string message;                    // part of stderr
    std::vector<std::string> written = {};  // what the run writes; everything else stays as it was
    std::function<void(const TempDir&)> check = {};  // more to check afterwards
};

void PrintTo(const Attack& a, std::ostream* os) { *os << a.name; }

const std::vector<Attack>& attacks() {
    const auto in_and_out = [](const TempDir& d) {
        write_input(d, test_signal(48000, 2, 4800));
        write_precious_out(d);
    };
    const auto in_and_moves = [](const TempDir& d) {
        write_input(d, test_signal(48000, 2, 4800));
        write_text(d.file("moves.txt"), "0.1 dwell 40\n");
    };
    // clang-format off
    static const std::vector<Attack> table = {
        // Data loss: a file the user gives is never what the run writes.
        {"one file is not taken as OUT", in_and_out, {"render", "@in.wav"}, kUsage,
         "in.wav' alone is not taken as OUT (the built-in demo: render --demo OUT)"},
        {"the demo by name", [](const TempDir&) {}, {"render", "--demo", "@out.wav", "--tail", "0"}, kOk,
         "wrote", {"out.wav"}},
        {"the demo with IN as well", in_and_out, {"render", "--demo", "@in.wav", "@out.wav"}, kUsage,
         "render --demo takes OUT alone, not also '"},
        {"OUT is IN", in_and_out, {"render", "@in.wav", "@in.wav"}, kUsage,
         "in.wav: OUT is the same file as the input"},
        {"OUT is IN spelt otherwise",
         [](const TempDir& d) {
             write_input(d, test_signal(48000, 2, 4800));
             mkdir(d.file("sub").c_str(), 0755);
         },
         {"render", "@in.wav", "@sub/../in.wav"}, kUsage, "OUT is the same file as the input"},
        {"OUT is a symlink to IN",
         [](const TempDir& d) {
             write_input(d, test_signal(48000, 2, 4800));
             symlink("in.wav", d.file("out.wav").c_str());
         },
         {"render", "@in.wav", "@out.wav"}, kUsage, "out.wav: OUT is the same file as the input"},
        {"OUT is a hard link of IN",
         [](const TempDir& d) {
             write_input(d, test_signal(48000, 2, 4800));
             link(d.file("in.wav").c_str(), d.file("out.wav").c_str());
         },
         {"render", "@in.wav", "@out.wav"}, kUsage, "out.wav: OUT is the same file as the input"},
        {"OUT is the automation file", in_and_moves, {"render", "@in.wav", "@moves.txt", "--automation", "@moves.txt"},
         kUsage, "moves.txt: OUT is the same file as the automation file"},
        {"plot over IN", in_and_out, {"render", "@in.wav", "@out.wav", "--plot", "@in.wav"}, kUsage,
         "in.wav: the --plot file is the same file as the input"},
        {"plot over IN through a symlink",
         [](const TempDir& d) {
             write_input(d, test_signal(48000, 2, 4800));
             symlink("in.wav", d.file("picture.png").c_str());
         },
         {"render", "@in.wav", "@out.wav", "--plot", "@picture.png"}, kUsage,
         "picture.png: the --plot file is the same file as the input"},
        {"plot over the new OUT", in_and_moves, {"render", "@in.wav", "@new.wav", "--plot", "@./new.wav"}, kUsage,
         "new.wav: the --plot file is the same file as OUT"},
        {"plot over an old OUT", in_and_out, {"ir", "@out.wav", "--plot", "@out.wav"}, kUsage,
         "out.wav: the --plot file is the same file as OUT"},
        {"plot over the automation file", in_and_moves,
         {"render", "@in.wav", "@out.wav", "--automation", "@moves.txt", "--plot", "@moves.txt"}, kUsage,
         "moves.txt: the --plot file is the same file as the automation file"},
        {"OUT of 248 characters", in_and_out, {"render", "@in.wav", "@" + name_of_length(248), "--tail", "0"}, kOk,
         "wrote", {name_of_length(248)}},
        {"OUT of 255 characters", in_and_out, {"render", "@in.wav", "@" + name_of_length(255), "--tail", "0"}, kOk,
         "wrote", {name_of_length(255)}},
        {"an old OUT keeps mode 600",
         [](const TempDir& d) {
             write_input(d, test_signal(48000, 2, 4800));
             write_precious_out(d, 0600);
         },
         {"render", "@in.wav", "@out.wav", "--tail", "0"}, kOk, "wrote", {"out.wav"},
         [](const TempDir& d) {
             EXPECT_EQ(mode_of(d.file("out.wav")), 0600u);
             EXPECT_NE(read_text(d.file("out.wav")), kPrecious);
         }},
        {"an old OUT keeps mode 664 whatever the umask",
         [](const TempDir& d) {
             write_input(d, test_signal(48000, 2, 4800));
             write_precious_out(d, 0664);
         },
         {"render", "@in.wav", "@out.wav", "--tail", "0"}, kOk, "wrote", {"out.wav"},
         [](const TempDir& d) { EXPECT_EQ(mode_of(d.file("out.wav")), 0664u); }},

        // Wrong results: nothing non-finite is written, in any format.
        {"huge sample, float OUT",
         [](const TempDir& d) {
             write_input(d, with_sample(3.4e38f));
             write_precious_out(d);
         },
         {"render", "@in.wav", "@out.wav"}, kInput,
         "the output is no longer finite from 0.516687 s (frame 24801) on"},
        {"huge sample, 16-bit OUT",
         [](const TempDir& d) {
             write_input(d, with_sample(3.4e38f));
             write_precious_out(d);
         },
         {"render", "@in.wav", "@out.wav", "--format", "s16"}, kInput,
         "on: the input is too loud for the reverb at these settings; nothing written"},
        {"huge sample, FLAC OUT", [](const TempDir& d) { write_input(d, with_sample(-3.4e38f)); },
         {"render", "@in.wav", "@out.flac"}, kInput, "the output is no longer finite from 0.516687 s (frame 24801) on"},
        {"huge sample, then a NaN in the input", [](const TempDir& d) { write_input(d, huge_then_nan(48000)); },
         {"render", "@in.wav", "@out.wav"}, kInput, "the output is no longer finite from 0.516687 s (frame 24801) on"},
        {"huge sample, then a NaN in the input, resampled", [](const TempDir& d) { write_input(d, huge_then_nan(44100)); },
         {"render", "@in.wav", "@out.wav"}, kInput, "the output is no longer finite from 0.436916 s (frame 19268) on"},
        {"64-bit sample beyond the float range", [](const TempDir& d) { write_double_input(d, 1e300); },
         {"render", "@in.wav", "@out.wav"}, kInput,
         "in.wav: sample out of the float range at channel 1 (mono), frame 1000"},
        {"64-bit infinite sample",
         [](const TempDir& d) { write_double_input(d, -std::numeric_limits<double>::infinity()); },
         {"render", "@in.wav", "@out.wav"}, kInput, "in.wav: infinite sample at channel 1 (mono), frame 1000"},
        {"truncated RF64", truncated_pcm16(SF_FORMAT_RF64), {"render", "@in.wav", "@out.wav"}, kInput, "in.wav: is truncated: its data chunk declares 96000 bytes"},
        {"truncated W64", truncated_pcm16(SF_FORMAT_W64), {"render", "@in.wav", "@out.wav"}, kInput, "in.wav: is truncated: its data chunk declares 96000 bytes"},
        {"truncated CAF", truncated_pcm16(SF_FORMAT_CAF), {"render", "@in.wav", "@out.wav"}, kInput, "in.wav: cannot be read"},
        {"truncated big-endian WAV", truncated_pcm16(SF_FORMAT_WAV | SF_ENDIAN_BIG), {"render", "@in.wav", "@out.wav"}, kInput, "in.wav: is truncated: its data chunk declares 96000 bytes"},
        {"sample rate 0", [](const TempDir& d) { write_input_at_rate(d, 0); }, {"render", "@in.wav", "@out.wav"},
         kInput, "in.wav: is damaged: its header gives a sample rate of 0 Hz"},
        {"sample rate 999 Hz", [](const TempDir& d) { write_input_at_rate(d, 999); },
         {"render", "@in.wav", "@out.wav"}, kInput,
         "in.wav: has a sample rate of 999 Hz; the tool renders rates from 1 kHz to 768 kHz"},
        {"sample rate 2^31-1 Hz", [](const TempDir& d) { write_input_at_rate(d, 0x7FFFFFFF); },
         {"render", "@in.wav", "@out.wav", "--tail", "0.1"}, kInput, "in.wav: has a sample rate of 2147483647 Hz"},
        {"sample rate 768 kHz", [](const TempDir& d) { write_input_at_rate(d, 768000); },
         {"render", "@in.wav", "@out.wav", "--tail", "0"}, kOk, "wrote", {"out.wav"}},

        // Automation files and messages.
        {"automation file with a byte-order mark",
         [](const TempDir& d) {
             write_input(d, test_signal(48000, 2, 4800));
             write_text(d.file("moves.txt"), "\xEF\xBB\xBF" "0.05 dwell 40\n");
         },
         {"render", "@in.wav", "@out.wav", "--automation", "@moves.txt", "--tail", "0"}, kOk, "wrote",
         {"out.wav"}},
        {"NUL in an automation value",
         [](const TempDir& d) {
             write_input(d, test_signal(48000, 2, 4800));
             write_text(d.file("moves.txt"), std::string("0.1 wetmix lo\0ts\n", 17));
         },
         {"render", "@in.wav", "@out.wav", "--automation", "@moves.txt"}, kUsage,
         "moves.txt:1: wetmix takes a whole number 0..100, not 'lo\\x00ts'"},
        {"escape sequence in a file name", [](const TempDir&) {}, {"render", "@in\x1b[2J.wav", "@out.wav"}, kInput,
         "in\\x1B[2J.wav: No such file or directory"},
        {"newline in a file name", [](const TempDir&) {}, {"render", "@in\nfake.wav", "@out.wav"}, kInput,
         "in\\nfake.wav: No such file or directory"},
    };
    // clang-format on
    return table;
}

class Attacked : public testing::TestWithParam<Attack> {};

TEST_P(Attacked, HoldsAndLeavesTheUsersFilesAsTheyWere) {
    const Attack& a = GetParam();
    TempDir dir;
    a.setup(dir);
    const Snapshot before = snapshot(dir);
    const ProcessResult run = run_tool(in_dir(dir, a.args));

    EXPECT_EQ(run.exitCode, a.exitCode) << run.err;
    EXPECT_NE(run.err.find(a.message), std::string::npos) << "stderr: " << run.err;
    EXPECT_EQ(run.err.find('\0'), std::string::npos) << "stderr: " << run.err;
    const Snapshot after = snapshot(dir);
    std::set<std::string> expected(a.written.begin(), a.written.end());
    for (const auto& [name, state] : before) {
        expected.insert(name);
        if (!std::count(a.written.begin(), a.written.end(), name)) {
            EXPECT_TRUE(after.contains(name) && after.at(name) == state) << name << " was changed";
        }
    }
    std::set<std::string> left;
    for (const auto& entry : after) left.insert(entry.first);
    EXPECT_EQ(left, expected) << "a file appeared or went";
    if (a.check) a.check(dir);
}

INSTANTIATE_TEST_SUITE_P(Render, Attacked, testing::ValuesIn(attacks()),
                         spindrift::test::CaseName());

// A signal ends a render at any moment, as it asks, and leaves nothing of it
// behind: not the unnamed output, and not the named temporary used where the
// filesystem has no unnamed files.
struct Interruption {
    const char* name;
    int signal;
    bool namedTemporary;  // the temporary holder's named file, not the tool's render
};

void PrintTo(const Interruption& i, std::ostream* os) { *os << i.name; }

// Whether the process holds a file of the directory open (the tool's
// unnamed output shows there as "DIR/#INODE (deleted)").
bool holds_file_in(pid_t pid, const std::string& dir) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = opendir(fds.c_str());
    if (listing == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(listing)) {
        char target[4096];
        const ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
        found = found || (n > 0 && std::string(target, size_t(n)).starts_with(dir + "/"));
    }
    closedir(listing);
    return found;
}

bool has_hidden_entry(const TempDir& dir) {
    for (const std::string& name : dir.entries()) {
        if (name.starts_with('.')) return true;
    }
    return false;
}

class Interrupted : public testing::TestWithParam<Interruption> {};

TEST_P(Interrupted, LeavesNoTemporaryAndTheOldOutput) {
    const Interruption& i = GetParam();
    TempDir dir;
    write_precious_out(dir);
    const Snapshot before = snapshot(dir);
    RunningProcess process(
        i.namedTemporary ? holder_argv({dir.file("out.wav")})
                         : tool_argv({"render", "--demo", dir.file("out.wav"), "--tail", "1e5"}));
    // Until the output is being written: its temporary there, or held open.
    const auto started = std::chrono::steady_clock::now();
    while (!(i.namedTemporary ? has_hidden_entry(dir) : holds_file_in(process.pid(), dir.path()))) {
        ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
            << "never started writing";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    kill(process.pid(), i.signal);
    const int status = process.wait();

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == i.signal) << "wait status " << status;
    EXPECT_EQ(snapshot(dir), before);
}

// A render whose output cannot be written while its standard input has
// stalled (the stream's writer holds the pipe open and sends nothing more)
// says so at once: it waits for the stream no more than a user would.
TEST(Render, AWriteFailureEndsTheRenderOfAStalledStream) {
    TempDir dir;
    write_precious_out(dir);
    const std::string fifo = dir.file("in.au");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Also open for reading, so that opening waits for no reader.
    const UniqueFd stream(open(fifo.c_str(), O_RDWR));
    ASSERT_TRUE(stream.valid());
    const std::string sent = au_stream(1, 48000);
    ASSERT_GE(fcntl(stream.get(), F_SETPIPE_SZ, int(sent.size())), int(sent.size()));
    ASSERT_EQ(write(stream.get(), sent.data(), sent.size()), ssize_t(sent.size()));
    const Snapshot before = snapshot(dir);

    // Past a file size limit of 8 kB, with SIGXFSZ ignored, a write fails
    // (EFBIG). timeout only guards against a render that waits on.
    const ProcessResult run =
        run_shell("trap '' XFSZ; ulimit -f 16; exec timeout 120 " + tool_shell_words() +
                  " render - '" + dir.file("out.wav") + "' -q < '" + fifo + "'");

    EXPECT_EQ(run.exitCode, kOutput) << run.err;
    EXPECT_NE(run.err.find("out.wav: write failed: "), std::string::npos) << run.err;
    EXPECT_EQ(snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Render, Interrupted,
                         testing::Values(Interruption{"SIGINT", SIGINT, false},
                                         Interruption{"SIGTERM", SIGTERM, false},
                                         Interruption{"SIGHUP", SIGHUP, false},
                                         Interruption{"SIGINT named", SIGINT, true},
                                         Interruption{"SIGTERM named", SIGTERM, true},
                                         Interruption{"SIGHUP named", SIGHUP, true}),
                         spindrift::test::CaseName());

}  // namespace
}  // namespace spindrift::render::test
