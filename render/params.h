// The module's user parameters as the tool names them on the command line
// and in automation files, and how their values are written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fx_package.h"

namespace spindrift::render {

enum class ValueKind { toggle, mode, percent };

// A parameter's range and module default are its descriptor's
// (fxparam::kRanges); its engine name is kParamNames[param].
struct ParamDef {
    const char* name;  // option and automation name
    int32_t param;     // descriptor index
    ValueKind kind;
    const char* about;  // for --help; may be empty
};

// Every parameter a user sets; "entry" (the initialiser record) is not one.
inline constexpr std::array<ParamDef, 7> kParams = {{
    {"effect", fxparam::kOnOff, ValueKind::toggle, "the effect's On/Off"},
    {"mode", fxparam::kMode, ValueKind::mode, ""},
    {"dwell", fxparam::kDwell, ValueKind::percent, ""},
    {"gain", fxparam::kGain, ValueKind::percent, ""},
    {"wetmix", fxparam::kWetMix, ValueKind::percent, ""},
    {"mono", fxparam::kMono, ValueKind::toggle, ""},
    {"trail", fxparam::kTrail, ValueKind::toggle, "let the tail ring out when switched off"},
}};

// Accepts the tool's names and the engine's ("onoff").
const ParamDef* find_param(std::string_view name);
// The tool's names, "effect, mode, ..., trail".
std::string param_names();
std::string one_of(const std::vector<std::string>& words);  // "a, b or c"

// "on"/"off" (or 1/0), "stable"/"critical"/"hazard" (or 0..2), in any case; 0..100.
std::optional<int> parse_param_value(const ParamDef& def, std::string_view text);
std::string value_syntax(const ParamDef& def);           // "on or off", "a whole number 0..100"
std::string value_choices(const ParamDef& def);          // "on|off", "N"
std::string value_text(const ParamDef& def, int value);  // "on", "hazard", "75"
int module_default(const ParamDef& def);

// Later than any render reaches (about eleven days): times and the tail stay
// within exact block and frame counts.
inline constexpr double kLatestSeconds = 1e6;

// Seconds from 0 to kLatestSeconds, whole text; nullopt otherwise.
std::optional<double> parse_seconds(std::string_view text);
// A peak level in dBFS: a number of 0 or less.
std::optional<double> parse_peak_level(std::string_view text);
// An output fader level: 0 or more, finite as a float.
std::optional<float> parse_level(std::string_view text);

}  // namespace spindrift::render
