// Port indices of the LV2 plugin, as spindrift.ttl numbers them, and the
// module parameter each control port drives.
#pragma once

#include <array>
#include <cstdint>

#include "fx_package.h"

namespace spindrift::lv2 {

inline constexpr const char* kPluginUri = "urn:spindrift:reverb";
inline constexpr const char* kPluginBinary = "spindrift_lv2.so";

enum Port : uint32_t {
    kInLeft = 0,
    kInRight = 1,
    kOutLeft = 2,
    kOutRight = 3,
    kOnOff = 4,
    kMode = 5,
    kDwell = 6,
    kGain = 7,
    kWetMix = 8,
    kMono = 9,
    kTrail = 10,
    kLatency = 11,
    kPortCount = 12,
};

// A control input port and the descriptor index of the parameter it sets.
struct ControlPort {
    Port port;
    int32_t param;
};

// Every control input, in descriptor order: changes found at one block
// boundary reach the module in this order.
inline constexpr std::array<ControlPort, 7> kControlPorts = {{
    {kOnOff, fxparam::kOnOff},
    {kMode, fxparam::kMode},
    {kDwell, fxparam::kDwell},
    {kGain, fxparam::kGain},
    {kWetMix, fxparam::kWetMix},
    {kMono, fxparam::kMono},
    {kTrail, fxparam::kTrail},
}};

// Inserted, the plugin is on; hosts show On/Off as its bypass switch.
// Every other control starts at the module's own default.
inline constexpr int32_t kOnOffDefault = 1;

}  // namespace spindrift::lv2
