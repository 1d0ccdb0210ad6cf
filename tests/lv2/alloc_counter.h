// Counts heap allocations made by anyone in the process while counting is
// on: this test program's malloc family replaces the C library's for every
// shared object, the plugin, the engine inside it and the C++ runtime alike.
#pragma once

#include <cstddef>

namespace spindrift::lv2::test {

void count_allocations(bool on);
size_t allocations_counted();

}  // namespace spindrift::lv2::test
