// Pictures of a rendered file, each one PNG.
#pragma once

#include <string>

#include "decay.h"

namespace spindrift::render {

// Throws Failure(Exit::plot); pngPath appears only when complete.
void plot(const std::string& audioPath, const std::string& pngPath);

// An impulse response: per channel its level in dB with the decay curve and
// the line fitted to it, the decay times in the title (drawn by gnuplot).
void plot_decay(const ResponseDecay& response, const std::string& pngPath);

}  // namespace spindrift::render
