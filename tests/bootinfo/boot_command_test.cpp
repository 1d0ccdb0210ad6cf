// tools/boot-bootinfo's own arguments: each refusal happens before it builds
// or boots anything, with a message that names the fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace bootinfo_test {
namespace {

using spindrift::test::ProcessResult;
using spindrift::test::run_process;

const std::string kUsage =
    "usage: boot-bootinfo [--image FILE] [--options TEXT] [--serial FILE] (see --help)\n";

ProcessResult boot_command(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/bash", SPINDRIFT_SOURCE_DIR "/tools/boot-bootinfo"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv);
}

TEST(BootCommand, RefusesIncompleteAndUnknownArguments) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--image"}, "boot-bootinfo: --image needs a value\n"},
        {{"--options"}, "boot-bootinfo: --options needs a value\n"},
        {{"--serial"}, "boot-bootinfo: --serial needs a value\n"},
        {{"--image", "x.efi", "--serial"}, "boot-bootinfo: --serial needs a value\n"},
        {{"--verbose"}, "boot-bootinfo: unknown argument '--verbose'\n"},
        {{"x.efi"}, "boot-bootinfo: unknown argument 'x.efi'\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = boot_command(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        EXPECT_EQ(r.err, c.err + kUsage) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
    }
}

TEST(BootCommand, HelpTellsEveryOption) {
    const ProcessResult r = boot_command({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    for (const char* option : {"--image FILE", "--options \"TEXT\"", "--serial FILE", "Ctrl-A x"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option << "\n" << r.out;
    }
    EXPECT_EQ(r.out.find("set -euo"), std::string::npos) << "help runs into the script";
}

}  // namespace
}  // namespace bootinfo_test
