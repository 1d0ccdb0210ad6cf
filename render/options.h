// The command line of `spindrift`.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "fx_package.h"

namespace spindrift::render {

enum class Command { render, ir, help, version };
enum class SampleFormat { f32, s24, s16 };

struct Options {
    Command command = Command::help;
    bool demo = false;                   // render the built-in demo signal instead of IN
    std::string input;                   // empty for the demo and ir; "-": standard input
    std::string output;                  // "-": standard output
    std::string outputType;              // an extension; empty: OUT's own
    std::optional<SampleFormat> format;  // nullopt: the container's default
    std::array<std::optional<int>, fxparam::kCount>
        params;  // by descriptor index; nullopt: default
    float fader = 1.0f;
    std::optional<double> tailSeconds;    // nullopt: until the tail has died away
    std::optional<double> normalizeDbfs;  // the finished render's peak, when asked
    std::string automationFile;
    std::string modulePath;  // empty: found next to the tool
    std::string plotFile;
    bool fromSwitchOn = false;  // render from the moment of switch-on, not settled
    bool quiet = false;
};

std::string sample_format_word(SampleFormat sample);  // "f32", "s24", "s16"

// Throws Failure(Exit::usage) with a message that names the offending word.
Options parse_command_line(int argc, const char* const* argv);
std::string usage_text();

}  // namespace spindrift::render
