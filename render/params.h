// The module's user parameters as the tool names them on the command line
// and in automation files, and how their values are written.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace spindrift::render {

enum class ValueKind { toggle, mode, percent };

struct ParamDef {
    const char* name;      // option and automation name
    const char* engineName;  // the engine's name (kParamNames)
    ValueKind kind;
};

// Every parameter a user sets; "entry" (the initialiser record) is not one.
inline constexpr std::array<ParamDef, 7> kParams = {{
    {"effect", "onoff", ValueKind::toggle},
    {"mode", "mode", ValueKind::mode},
    {"dwell", "dwell", ValueKind::percent},
    {"gain", "gain", ValueKind::percent},
    {"wetmix", "wetmix", ValueKind::percent},
    {"mono", "mono", ValueKind::toggle},
    {"trail", "trail", ValueKind::toggle},
}};

// Accepts the tool's names and the engine's ("onoff").
const ParamDef* find_param(std::string_view name);
int descriptor_index(const ParamDef& def);

// "on"/"off" (or 1/0), "stable"/"critical"/"hazard" (or 0..2), 0..100.
std::optional<int> parse_param_value(const ParamDef& def, std::string_view text);
const char* value_syntax(ValueKind kind);
// A valid value as the options write it: "hazard", "on", "75".
std::string value_word(const ParamDef& def, int value);

// Later than any render reaches (about eleven days): times and the tail stay
// within exact block and frame counts.
inline constexpr double kLatestSeconds = 1e6;

// Seconds from 0 to kLatestSeconds, whole text; nullopt otherwise.
std::optional<double> parse_seconds(std::string_view text);
// An output fader level: 0 or more, finite as a float.
std::optional<float> parse_level(std::string_view text);

}  // namespace spindrift::render
