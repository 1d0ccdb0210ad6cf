// The slot map: every parameter-block and state-block index by its name.
// No other file uses a bare slot number.
#pragma once

namespace param {
inline constexpr int kCount = 192;

inline constexpr int effectFade = 0;
inline constexpr int outputLevel = 2;
inline constexpr int tapGain = 3;
inline constexpr int outputFader = 4;  // the host's
inline constexpr int dryGain = 5;
inline constexpr int wetGain = 6;
inline constexpr int tapDelay = 7;  // [0..7], 16.16 delay positions
inline constexpr int dwellCoupling = 15;
inline constexpr int couplingSpare = 16;  // [0..6], 0.4 each; nothing reads them
inline constexpr int tapPanL = 23;        // [0..7]
inline constexpr int tapPanR = 31;        // [0..7]
inline constexpr int neighbourGain = 40;  // [0..6]
inline constexpr int lfoRate(int k) { return 47 + 2 * k; }
inline constexpr int lfoPhase(int k) { return 48 + 2 * k; }
inline constexpr int lfoDepth = 63;  // [0..7], 16.16 delay positions
inline constexpr int delaySmoothIn = 71;
inline constexpr int delaySmoothKeep = 72;
inline constexpr int inputEqA = 73;  // biquad, see eq:: below
inline constexpr int inputEqB = 78;
inline constexpr int inputEqSpare = 83;  // a biquad's five slots, 1, 0, 0, 0, 0; not read
inline constexpr int outputEq1 = 88;
inline constexpr int outputEq2 = 93;
inline constexpr int outputEq3 = 98;
inline constexpr int voice4Wave = 103;  // [sine, saw, triangle], Q31
inline constexpr int voice4WaveSine = 103;
inline constexpr int voice4WaveSaw = 104;
inline constexpr int voice4WaveTriangle = 105;
inline constexpr int voice7Eq = 106;
inline constexpr int voice7EqSpare = 111;  // a biquad's five slots, 1, 0, 0, 0, 0; not read
inline constexpr int gainTrim = 116;
inline constexpr int dampB0 = 117;
inline constexpr int dampB1 = 118;
inline constexpr int dampA1 = 119;
inline constexpr int inputGain = 120;
inline constexpr int monoBlend = 121;

// The Arena's slots.
inline constexpr int arenaXfade = 122;
inline constexpr int arenaSpare = 123;
inline constexpr int arenaOutLv = 124;
inline constexpr int arenaOpen = 125;
inline constexpr int arenaOutGain = 126;
inline constexpr int arenaReadAdr = 127;  // [0..14]
inline constexpr int arenaInGain = 142;   // first slot of the init table's copy
inline constexpr int arenaHpfB0 = 143;
inline constexpr int arenaHpfB1 = 144;
inline constexpr int arenaHpfA1 = 145;
inline constexpr int arenaTone1B0 = 146;
inline constexpr int arenaTone1B1 = 147;
inline constexpr int arenaTone1B2 = 148;
inline constexpr int arenaTone1A1 = 149;
inline constexpr int arenaTone1A2 = 150;
inline constexpr int arenaPredlySend = 151;
inline constexpr int arenaTankIn = 152;
inline constexpr int arenaDiffIn = 153;
inline constexpr int arenaDiffFb = 154;
inline constexpr int arenaDiffFf = 155;
inline constexpr int arenaDiffOut = 156;
inline constexpr int arenaCombIn = 157;
inline constexpr int arenaDampIn = 158;
inline constexpr int arenaDampFb = 159;
inline constexpr int arenaDecay = 160;  // [0..3]
inline constexpr int arenaEarly = 164;
inline constexpr int arenaTapGainL = 165;
inline constexpr int arenaTapGainR = 166;
inline constexpr int arenaTone2B0 = 167;
inline constexpr int arenaTone2B1 = 168;
inline constexpr int arenaTone2A1 = 169;
inline constexpr int arenaMix = 170;
inline constexpr int arenaDry = 171;
inline constexpr int arenaWriteAdr = 172;  // [0..6]

// Written by the block routine at the start of every block.
inline constexpr int arenaBase = 186;  // pointer, two slots
inline constexpr int arenaEnd = 188;   // pointer, two slots
inline constexpr int arenaSize = 190;

// Slots nothing writes after the defaults image: they keep their defaults.
inline constexpr int untouched[] = {1,   39,  83,  84,  85,  86,  87,  111, 112, 113,
                                    114, 115, 179, 180, 181, 182, 183, 184, 185, 191};
}  // namespace param

namespace state {
inline constexpr int kCount = 190;

inline constexpr int combWriteOffset = 0;  // [0..7], bytes
inline constexpr int voice4DelaySmooth = 20;
inline constexpr int inputEqHistA = 24;  // x1, x2, y1, y2 (see hist:: below)
inline constexpr int inputEqHistB = 28;
inline constexpr int outputEqHist1L = 36;
inline constexpr int outputEqHist1R = 40;
inline constexpr int outputEqHist2L = 44;
inline constexpr int outputEqHist2R = 48;
inline constexpr int outputEqHist3L = 52;
inline constexpr int outputEqHist3R = 56;
inline constexpr int voice7EqHist = 60;
inline constexpr int dampHist(int k) { return 72 + 2 * k; }  // [x, y], k = 0..6

// The Arena's state.
inline constexpr int arenaTap = 86;     // [0..14]
inline constexpr int arenaWrite = 102;  // [0..6]
inline constexpr int arenaPos = 109;
inline constexpr int arenaHpfX1 = 110;
inline constexpr int arenaHpfY1 = 111;
inline constexpr int arenaTone1X1 = 112;
inline constexpr int arenaTone1X2 = 113;
inline constexpr int arenaTone1Y1 = 114;
inline constexpr int arenaTone1Y2 = 115;
inline constexpr int arenaDampZ = 116;  // [0..3]
inline constexpr int arenaTone2LX1 = 122;
inline constexpr int arenaTone2LY1 = 123;
inline constexpr int arenaTone2RX1 = 124;
inline constexpr int arenaTone2RY1 = 125;

inline constexpr int condInput = 126;  // [0..63]
}  // namespace state

// Offsets within a biquad's five coefficient slots.
namespace eq {
inline constexpr int b0 = 0;
inline constexpr int b1 = 1;
inline constexpr int b2 = 2;
inline constexpr int a1 = 3;
inline constexpr int a2 = 4;
}  // namespace eq

// Offsets within a filter history of four state slots.
namespace hist {
inline constexpr int x1 = 0;
inline constexpr int x2 = 1;
inline constexpr int y1 = 2;
inline constexpr int y2 = 3;
}  // namespace hist

// Offsets within a first-order section's three coefficient slots and its two
// history slots.
namespace eq1 {
inline constexpr int b0 = 0;
inline constexpr int b1 = 1;
inline constexpr int a1 = 2;
}  // namespace eq1

namespace hist1 {
inline constexpr int x1 = 0;
inline constexpr int y1 = 1;
}  // namespace hist1

namespace damp {
inline constexpr int x = 0;
inline constexpr int y = 1;
}  // namespace damp
