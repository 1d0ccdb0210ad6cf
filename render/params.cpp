#include "params.h"

#include <cmath>
#include <cstdlib>

#include "engine.h"

namespace spindrift::render {

namespace {

// Labels of the switch and Mode values, by value.
constexpr std::array<const char*, 2> kToggleLabels = {"off", "on"};
constexpr std::array<const char*, 3> kModeLabels = {"stable", "critical", "hazard"};
constexpr int kPercentMax = 100;

template <size_t N>
std::optional<int> label_index(const std::array<const char*, N>& labels, std::string_view text) {
    for (size_t i = 0; i < N; ++i) {
        if (text == labels[i]) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<int> parse_int(std::string_view text, int max) {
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
    if (end != s.c_str() + s.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

const ParamDef* find_param(std::string_view name) {
    for (const ParamDef& def : kParams) {
        if (name == def.name || name == def.engineName) return &def;
    }
    return nullptr;
}

int descriptor_index(const ParamDef& def) { return param_index(def.engineName); }

std::optional<int> parse_param_value(const ParamDef& def, std::string_view text) {
    switch (def.kind) {
    case ValueKind::toggle:
        if (auto v = label_index(kToggleLabels, text)) return v;
        return parse_int(text, 1);
    case ValueKind::mode:
        if (auto v = label_index(kModeLabels, text)) return v;
        return parse_int(text, 2);
    case ValueKind::percent:
        return parse_int(text, kPercentMax);
    }
    return std::nullopt;
}

std::string value_word(const ParamDef& def, int value) {
    switch (def.kind) {
    case ValueKind::toggle: return kToggleLabels[size_t(value)];
    case ValueKind::mode: return kModeLabels[size_t(value)];
    case ValueKind::percent: break;
    }
    return std::to_string(value);
}

const char* value_syntax(ValueKind kind) {
    switch (kind) {
    case ValueKind::toggle: return "on or off";
    case ValueKind::mode: return "stable, critical or hazard";
    case ValueKind::percent: return "a whole number 0..100";
    }
    return "";
}

std::optional<double> parse_seconds(std::string_view text) {
    auto value = parse_number(text);
    if (!value || *value < 0.0 || *value > kLatestSeconds) return std::nullopt;
    return value;
}

std::optional<float> parse_level(std::string_view text) {
    auto value = parse_number(text);
    if (!value || *value < 0.0 || !std::isfinite(static_cast<float>(*value))) return std::nullopt;
    return static_cast<float>(*value);
}

}  // namespace spindrift::render
