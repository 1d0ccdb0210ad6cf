// The render tool's test input: sound files with noise bursts.
#pragma once

#include <cstdint>

#include "tests/support/audio_file.h"

namespace spindrift::render::test {

using spindrift::test::Audio;
using spindrift::test::read_audio;
using spindrift::test::write_audio;

// Decaying noise bursts every 0.1 s; additions and multiplications only, so
// every build makes the same bits.
Audio test_signal(int rate, int channels, int64_t frames);

}  // namespace spindrift::render::test
