// The render tool's test input: sound files with noise bursts.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/audio_file.h"

namespace spindrift::render::test {

using spindrift::test::Audio;
using spindrift::test::read_audio;
using spindrift::test::write_audio;

// Decaying noise bursts every 0.1 s; additions and multiplications only, so
// every build makes the same bits.
Audio test_signal(int rate, int channels, int64_t frames);

// Half a second of the test signal, stereo at 48 kHz, with one sample set
// (frame 20000, right) late enough that a render has written blocks before
// it meets it.
Audio with_sample(float value, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT);

// Cuts a file to its first half.
void truncate_to_half(const std::string& path);

// The start of a stream as a pipe brings it: an AU header that leaves the
// length open (16-bit, 48 kHz), then `frames` frames of silence.
std::string au_stream(int channels, size_t frames);

}  // namespace spindrift::render::test
