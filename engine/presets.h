// Named settings that show what the reverb can do: the render tool's
// --preset and the LV2 bundle's presets both come from this table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "fx_package.h"

namespace spindrift {

struct PresetValue {
    int32_t param;  // descriptor index
    int32_t value;
};

// Every sound parameter; On/Off is left as it is (a preset does not switch).
struct Preset {
    const char* name;     // the command-line word, and the last part of its URI
    const char* label;    // as a host shows it
    const char* comment;  // one line
    std::array<PresetValue, 6> values;
};

// The long ones take Gain down: at high Dwell a sustained tone builds up
// (a -12 dBFS sine peaks near -1.4 dBFS in the wash, -3.6 in the shimmer).
// clang-format off
inline constexpr std::array<Preset, 4> kPresets = {{
    {"room", "Stable room", "The shortest, evenest tail: Stable, little Dwell, mostly dry",
     {{{fxparam::kMode, 0}, {fxparam::kDwell, 10}, {fxparam::kGain, 100}, {fxparam::kWetMix, 35},
       {fxparam::kMono, 0}, {fxparam::kTrail, 1}}}},
    {"wash", "Hazard wash", "A long wash whose voices sweep and wander: Hazard, high Dwell, mostly wet",
     {{{fxparam::kMode, 2}, {fxparam::kDwell, 88}, {fxparam::kGain, 30}, {fxparam::kWetMix, 80},
       {fxparam::kMono, 0}, {fxparam::kTrail, 1}}}},
    {"shimmer", "Critical shimmer", "A slowly rising shimmer: Critical, long Dwell",
     {{{fxparam::kMode, 1}, {fxparam::kDwell, 82}, {fxparam::kGain, 35}, {fxparam::kWetMix, 70},
       {fxparam::kMono, 0}, {fxparam::kTrail, 1}}}},
    {"ambience", "Mono ambience", "A centred ambience behind the sound: Mono, middle Dwell, a little wet",
     {{{fxparam::kMode, 0}, {fxparam::kDwell, 50}, {fxparam::kGain, 100}, {fxparam::kWetMix, 30},
       {fxparam::kMono, 1}, {fxparam::kTrail, 1}}}},
}};
// clang-format on

// Words typed by a user (preset names, value labels) match in any case.
inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// nullptr when no preset has the name (in any case).
inline const Preset* find_preset(std::string_view name) {
    for (const Preset& preset : kPresets) {
        if (equal_ignoring_case(name, preset.name)) return &preset;
    }
    return nullptr;
}

}  // namespace spindrift
