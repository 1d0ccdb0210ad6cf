// A float WAV's format chunk as every reader expects it. libsndfile writes
// WAVE_FORMAT_IEEE_FLOAT with the 16-byte chunk of integer PCM; a non-PCM
// format chunk carries a size field for its extension (cbSize), 0 here,
// and without it sox warns "wave header missing extended part of fmt
// chunk" on every such file (its extensible form too).
#pragma once

namespace spindrift::render {

// Rewrites the header of the float WAV open at fd: the format chunk gains
// its two-byte extension size, taken from the padding chunk libsndfile
// writes before the data, so that the data stays where it is. A header of
// another layout is left as it is. Returns false when reading or writing fails.
bool extend_float_format_chunk(int fd);

}  // namespace spindrift::render
