// tools/boot-bootinfo's own arguments: each refusal comes before it builds
// or boots anything, with a message that names the fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace bootinfo_test {
namespace {

using spindrift::test::ProcessResult;
using spindrift::test::run_process;

// The cases below compare this text with the command's entire error output, so it has to match the
// script's usage line to the last character, final newline included.
const std::string kUsage =
    "usage: boot-bootinfo [--firmware aavmf|u-boot] [--image FILE] [--options TEXT] "
    "[--disk-signature HEX] [--serial FILE] (see --help)\n";

// Hands the script to /bin/bash by path instead of executing it, so a run does not depend on the
// file's execute bit.
ProcessResult boot_command(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/bash", SPINDRIFT_SOURCE_DIR "/tools/boot-bootinfo"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv);
}

TEST(BootCommand, RefusesWhatItCannotRun) {
    const std::string usage = kUsage;
    // The usage text follows the message only when an argument is unknown or lacks its value. A
    // value that is present but unacceptable, such as 'ovmf', gets its message alone. Each row
    // needs at least one argument, because args[0] labels the failures.
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--firmware"}, "boot-bootinfo: --firmware needs a value\n" + usage},
        {{"--disk-signature"}, "boot-bootinfo: --disk-signature needs a value\n" + usage},
        {{"--image"}, "boot-bootinfo: --image needs a value\n" + usage},
        {{"--options"}, "boot-bootinfo: --options needs a value\n" + usage},
        {{"--serial"}, "boot-bootinfo: --serial needs a value\n" + usage},
        {{"--image", "x.efi", "--serial"}, "boot-bootinfo: --serial needs a value\n" + usage},
        {{"--verbose"}, "boot-bootinfo: unknown argument '--verbose'\n" + usage},
        {{"x.efi"}, "boot-bootinfo: unknown argument 'x.efi'\n" + usage},
        {{"--firmware", "ovmf"}, "boot-bootinfo: unknown firmware 'ovmf' (aavmf or u-boot)\n"},
        {{"--disk-signature", "0x123456789"},
         "boot-bootinfo: --disk-signature takes a 32-bit hex number such as 0x5350494e\n"},
        {{"--firmware", "u-boot", "--options", "x"},
         "boot-bootinfo: U-Boot's boot scan passes no load options; --options needs --firmware "
         "aavmf\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = boot_command(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        // Whole-string equality, not a search: an extra warning or a missing newline fails the row
        // as well.
        EXPECT_EQ(r.err, c.err) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
    }
}

TEST(BootCommand, HelpTellsEveryOption) {
    const ProcessResult r = boot_command({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    for (const char* option : {"--firmware aavmf|u-boot", "--image FILE", "--options \"TEXT\"",
                               "--disk-signature HEX", "--serial FILE", "Ctrl-A x"}) {
        // Option names are searched together with their value forms, so help that gives only the
        // bare name fails.
        EXPECT_NE(r.out.find(option), std::string::npos) << option << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("set -euo"), std::string::npos) << "help runs into the script";
}

}  // namespace
}  // namespace bootinfo_test
