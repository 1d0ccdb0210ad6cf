// A reference model of the Arena's frame, written from its description
// rather than from the module: the region is a vector of floats indexed in
// samples, the coefficients are a plain record, each step one expression.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "fx_instance.h"

namespace arena_test {

// Computes the reverb output one stereo frame at a time in plain float arithmetic. coeffs_from
// copies the parameter slots into a ModelCoeffs, and block passes that record to frame for each
// frame of the buffer. All delay lines share one circular buffer and one position that steps down
// a sample per frame, so a value written at offset w comes back at offset r after r - w frames.
// Filter memories, buffer and position carry over between blocks, so results depend on every block
// since construction.
struct ModelCoeffs {
    float xfade, outLv, open, outGain;
    int32_t readAdr[15];
    float inGain, hpfB0, hpfB1, hpfA1;
    float tone1B0, tone1B1, tone1B2, tone1A1, tone1A2;
    float predlySend, tankIn, diffIn, diffFb, diffFf, diffOut, combIn;
    float dampIn, dampFb, decay[4], early, tapGainL, tapGainR;
    float tone2B0, tone2B1, tone2A1, mix, dry;
    int32_t writeAdr[7];
};

// The coefficients as the parameter block holds them.
inline ModelCoeffs coeffs_from(const FxParamBlock& params) {
    auto f = [&](int slot) { return params.slot[slot].f; };
    ModelCoeffs c{};
    c.xfade = f(param::arenaXfade);
    c.outLv = f(param::arenaOutLv);
    c.open = f(param::arenaOpen);
    c.outGain = f(param::arenaOutGain);
    for (int k = 0; k < 15; ++k) c.readAdr[k] = params.slot[param::arenaReadAdr + k].i;
    c.inGain = f(param::arenaInGain);
    c.hpfB0 = f(param::arenaHpfB0);
    c.hpfB1 = f(param::arenaHpfB1);
    c.hpfA1 = f(param::arenaHpfA1);
    c.tone1B0 = f(param::arenaTone1B0);
    c.tone1B1 = f(param::arenaTone1B1);
    c.tone1B2 = f(param::arenaTone1B2);
    c.tone1A1 = f(param::arenaTone1A1);
    c.tone1A2 = f(param::arenaTone1A2);
    c.predlySend = f(param::arenaPredlySend);
    c.tankIn = f(param::arenaTankIn);
    c.diffIn = f(param::arenaDiffIn);
    c.diffFb = f(param::arenaDiffFb);
    c.diffFf = f(param::arenaDiffFf);
    c.diffOut = f(param::arenaDiffOut);
    c.combIn = f(param::arenaCombIn);
    c.dampIn = f(param::arenaDampIn);
    c.dampFb = f(param::arenaDampFb);
    for (int k = 0; k < 4; ++k) c.decay[k] = f(param::arenaDecay + k);
    c.early = f(param::arenaEarly);
    c.tapGainL = f(param::arenaTapGainL);
    c.tapGainR = f(param::arenaTapGainR);
    c.tone2B0 = f(param::arenaTone2B0);
    c.tone2B1 = f(param::arenaTone2B1);
    c.tone2A1 = f(param::arenaTone2A1);
    c.mix = f(param::arenaMix);
    c.dry = f(param::arenaDry);
    for (int k = 0; k < 7; ++k) c.writeAdr[k] = params.slot[param::arenaWriteAdr + k].i;
    return c;
}

class ArenaModel {
public:
    explicit ArenaModel(int32_t regionBytes) : region_(regionBytes / 4, 0.0f) {}

    // One block of 64 planar stereo frames, in place.
    void block(const ModelCoeffs& c, float* buffer) {
        for (int i = 0; i < 64; ++i) frame(c, buffer[i], buffer[64 + i]);
    }

    int32_t posBytes() const { return pos_ * 4; }
    const std::vector<float>& region() const { return region_; }
    // What the block's last frame read from and wrote into its lines.
    const float (&lastTaps() const)[15] { return tap_; }
    const float (&lastWrites() const)[7] { return write_; }

private:
    // A fused multiply-add rounds once, so the nesting of these calls and the products left
    // outside them decide the last bit of each result.
    static float fma(float a, float b, float c) { return std::fmaf(a, b, c); }

    // The sample `offset` samples after the current position, wrapped once.
    float& at(int32_t offset) {
        // The sum is 64-bit so that it cannot overflow. One subtraction is enough only for offsets
        // from 0 up to the region's length: with 60000 samples, position 59999 and offset 53411
        // give 113410, which wraps to 53410.
        int64_t index = static_cast<int64_t>(pos_) + offset;
        if (index >= static_cast<int64_t>(region_.size())) index -= region_.size();
        return region_[static_cast<size_t>(index)];
    }

    void frame(const ModelCoeffs& c, float& L, float& R) {
        float(&t)[15] = tap_;
        // All taps are read before the frame writes anything, so no step below sees a value
        // written in the same frame.
        for (int k = 0; k < 15; ++k) t[k] = at(c.readAdr[k]);

        float x = (L + R) * (c.inGain * 0.5f);
        float h = fma(c.hpfB0, x, fma(hpfX1_, c.hpfB1, hpfY1_ * c.hpfA1));
        hpfX1_ = x;
        hpfY1_ = h;
        float y = fma(
            c.tone1B0, h,
            fma(t1Y2_, c.tone1A2, fma(t1Y1_, c.tone1A1, fma(t1X1_, c.tone1B1, t1X2_ * c.tone1B2))));
        // The older input must take the previous one before that is overwritten; the outputs shift
        // in the same order.
        t1X2_ = t1X1_;
        t1X1_ = h;
        t1Y2_ = t1Y1_;
        t1Y1_ = y;

        float(&w)[7] = write_;
        w[0] = c.predlySend * y;
        // Each diffuser mixes its input and its delayed value twice: once for what goes back into
        // its line, once for what it passes on. The second diffuser is fed from the first one's
        // output b.
        float a = t[0] * c.tankIn;
        w[1] = fma(a, c.diffIn, t[1] * c.diffFb);
        float b = fma(a, c.diffFf, t[1] * c.diffOut);
        w[2] = fma(b, c.diffIn, t[2] * c.diffFb);
        float cc = fma(b, c.diffFf, t[2] * c.diffOut);
        for (int k = 0; k < 4; ++k) {
            // Decay scales only what enters the damping filter. At decay 0 nothing new
            // recirculates, but the filter's memory still fades out through dampFb.
            damp_[k] = fma(c.dampIn * c.decay[k], t[3 + k], c.dampFb * damp_[k]);
            w[3 + k] = fma(c.combIn, cc, damp_[k]);
        }
        // The brackets fix the order of the additions, since float sums depend on it. Left takes
        // the odd taps from 7, right the even ones from 8.
        float sL = ((t[7] + t[9]) + t[11]) + t[13];
        float sR = ((t[8] + t[10]) + t[12]) + t[14];
        float uL = fma(c.early, t[0], sL * c.tapGainL);
        float uR = fma(c.early, t[0], sR * c.tapGainR);
        float vL = fma(c.tone2B0, uL, fma(lX1_, c.tone2B1, c.tone2A1 * lY1_));
        lX1_ = uL;
        lY1_ = vL;
        float vR = fma(c.tone2B0, uR, fma(rX1_, c.tone2B1, c.tone2A1 * rY1_));
        rX1_ = uR;
        rY1_ = vR;

        float g = c.open * c.mix;
        // With xfade 0 the output is the input times outGain; with xfade 1 the unprocessed path q
        // vanishes and only the outLv-scaled mix is left.
        float wet = c.xfade * c.outLv;
        float q = 1.0f - c.xfade;
        L = c.outGain * fma(wet, fma(vL, g, L * c.dry), q * L);
        R = c.outGain * fma(wet, fma(vR, g, R * c.dry), q * R);

        for (int k = 0; k < 7; ++k) at(c.writeAdr[k]) = w[k];
        // Zero is tested before the decrement, so the position stays between 0 and the region's
        // length minus 1.
        pos_ = pos_ == 0 ? static_cast<int32_t>(region_.size()) - 1 : pos_ - 1;
    }

    std::vector<float> region_;
    float tap_[15] = {};
    float write_[7] = {};
    int32_t pos_ = 0;  // in samples
    float hpfX1_ = 0, hpfY1_ = 0;
    float t1X1_ = 0, t1X2_ = 0, t1Y1_ = 0, t1Y2_ = 0;
    float damp_[4] = {0, 0, 0, 0};
    float lX1_ = 0, lY1_ = 0, rX1_ = 0, rY1_ = 0;
};

}  // namespace arena_test
