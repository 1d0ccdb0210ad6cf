/*
 * Turns the text of a user parameter into its integer value and back, and builds the wording that
 * lists the values it accepts. A parameter's kind drives it: labels_of gives the switch and mode
 * kinds their words and a percentage an empty list, and an empty list means a plain number to the
 * functions that read or print a value. A word's position in its list is its value, so both
 * directions share one table. The parsers for seconds and levels start from parse_number and add
 * their own range; unusable text comes back as nullopt.
 */
#include "params.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "engine.h"
#include "presets.h"

namespace spindrift::render {

namespace {

// Labels of the switch and Mode values, by value; a percentage has none.
constexpr std::array<const char*, 2> kToggleLabels = {"off", "on"};
constexpr std::array<const char*, 3> kModeLabels = {"stable", "critical", "hazard"};

using Labels = std::span<const char* const>;

// The span points into the constant tables above, so it stays valid after the call.
Labels labels_of(ValueKind kind) {
    switch (kind) {
        case ValueKind::toggle:
            return kToggleLabels;
        case ValueKind::mode:
            return kModeLabels;
        case ValueKind::percent:
            break;
    }
    return {};
}

std::optional<int> label_index(Labels labels, std::string_view text) {
    for (size_t i = 0; i < labels.size(); ++i) {
        if (equal_ignoring_case(text, labels[i])) return static_cast<int>(i);
    }
    return std::nullopt;
}

// The labels as the help lists them: a switch's "on" first.
std::vector<std::string> listed_labels(ValueKind kind) {
    const Labels labels = labels_of(kind);
    std::vector<std::string> listed(labels.begin(), labels.end());
    if (kind == ValueKind::toggle) std::reverse(listed.begin(), listed.end());
    return listed;
}

int max_value(const ParamDef& def) { return fxparam::kRanges[def.param].maxValue; }

std::optional<int> parse_int(std::string_view text, int max) {
    // At most three digits keep the sum at 999 or less, so it cannot overflow; "007" gives 7,
    // while "0100" is refused for its length.
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max) return std::nullopt;
    return value;
}

// A finite number, the whole text.
std::optional<double> parse_number(std::string_view text) {
    std::string s(text);
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(s.c_str(), &end);
    // strtod stops at the first character it cannot use, so "3s" leaves end short of the text's
    // end. It also reads "inf" and "nan", which isfinite turns away.
    if (end != s.c_str() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

// Null for an unknown name. The match is exact, case included, and the result points into the
// constant table kParams.
const ParamDef* find_param(std::string_view name) {
    for (const ParamDef& def : kParams) {
        if (name == def.name || name == kParamNames[def.param]) return &def;
    }
    return nullptr;
}

std::string param_names() {
    std::string names;
    for (const ParamDef& def : kParams) names += std::string(names.empty() ? "" : ", ") + def.name;
    return names;
}

std::optional<int> parse_param_value(const ParamDef& def, std::string_view text) {
    // Words go first and digits second, so "critical" and "1" both give 1 for the mode.
    if (auto v = label_index(labels_of(def.kind), text)) return v;
    return parse_int(text, max_value(def));
}

std::string one_of(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    }
    return text;
}

std::string value_syntax(const ParamDef& def) {
    const std::vector<std::string> labels = listed_labels(def.kind);
    return labels.empty() ? "a whole number 0.." + std::to_string(max_value(def)) : one_of(labels);
}

std::string value_choices(const ParamDef& def) {
    std::string choices;
    for (const std::string& label : listed_labels(def.kind))
        choices += (choices.empty() ? "" : "|") + label;
    return choices.empty() ? "N" : choices;
}

std::string value_text(const ParamDef& def, int value) {
    const Labels labels = labels_of(def.kind);
    // A value without a label, negative ones included, is printed as its number.
    if (value >= 0 && size_t(value) < labels.size()) return labels[size_t(value)];
    return std::to_string(value);
}

int module_default(const ParamDef& def) { return fxparam::kRanges[def.param].defaultValue; }

std::optional<double> parse_seconds(std::string_view text) {
    auto value = parse_number(text);
    if (!value || *value < 0.0 || *value > kLatestSeconds) return std::nullopt;
    return value;
}

std::optional<double> parse_peak_level(std::string_view text) {
    auto db = parse_number(text);
    if (!db || *db > 0.0) return std::nullopt;
    return db;
}

std::optional<float> parse_level(std::string_view text) {
    auto value = parse_number(text);
    // 1e39 is finite as a double but not as a float, hence the second check after narrowing.
    if (!value || *value < 0.0 || !std::isfinite(static_cast<float>(*value))) return std::nullopt;
    return static_cast<float>(*value);
}

}  // namespace spindrift::render
