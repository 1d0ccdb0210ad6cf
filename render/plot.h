// Pictures of a rendered file, drawn by gnuplot in the format the picture's
// extension names.
#pragma once

#include <string>

#include "atomic_file.h"
#include "decay.h"

namespace spindrift::render {

// Throws Failure(Exit::usage) for a picture path whose extension names no
// format the tool has gnuplot write; checked before the render starts.
void check_picture_format(const std::string& path);

// The render: each channel's level in dBFS over time, above the spectrogram
// of the channels' mean with its colour scale in dBFS; `title` (the file and
// the settings) above both. Throws Failure(Exit::plot); `to` is committed
// once the picture is complete.
void plot(const std::string& audioPath, const std::string& title, AtomicFile& to);

// An impulse response: per channel its level in dB with the decay curve and
// the line fitted to it, the decay times in the panel's title.
void plot_decay(const ResponseDecay& response, const std::string& title, AtomicFile& to);

}  // namespace spindrift::render
