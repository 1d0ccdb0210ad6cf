// A picture of a rendered file: its waveform (drawn by gnuplot) above its
// spectrogram (drawn by sox), in one PNG.
#pragma once

#include <string>

namespace spindrift::render {

// Throws Failure(Exit::plot); pngPath appears only when complete.
void plot(const std::string& audioPath, const std::string& pngPath);

}  // namespace spindrift::render
