// The parameter block's defaults image.
#pragma once

#include <array>
#include <cstdint>

#include "slot_map.h"

extern const std::array<uint32_t, param::kCount> kParamDefaults;
