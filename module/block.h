// The audio block: 64 stereo frames, planar in the host's buffer (left
// 0..63, right 64..127), interleaved pairs in the per-frame stages.
#pragma once

inline constexpr int kBlockFrames = 64;
inline constexpr int kBlockSamples = 2 * kBlockFrames;

struct StereoPair {
    float left, right;
};
