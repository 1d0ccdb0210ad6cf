// The bound, stage by stage along the signal path. Every gliding slot moves
// monotonically between block boundaries, so the largest magnitude seen at
// the boundaries (env) bounds it at every frame; every line starts zeroed.
// For a filter, the output never exceeds the L1 norm of its impulse response
// times the largest input. With A the input's peak, C the two input-equaliser
// sections' norms, g, T, I the envelopes of dwellCoupling, tapGain, inputGain:
//
//   conditioned input  |in| <= A * C * I
//   a tap reads between two samples of its line, times T (voice 7 then its
//   equaliser, norm V7); the damping filter has norm D.
//   line 0:      M0 = |in| / (1 - gT)                 (w0 = g v0 + in)
//   line 1:      M1 = D (T M0 + c0 |in|) / (1 - D g T)
//   line k+1:    M(k+1) = D T (Mk + ck M(k-1)) / (1 - D g T),  k = 1..5
//   line 7:      M7 = D T (M6 + c6 M5) / (1 - D g T V7)
// each by induction over the frames: a line's new sample is bounded by the
// right-hand side whenever its old ones are. With g up to 0.8 (Dwell 100)
// every line may hold five times its lower neighbour, which is why the tail
// builds up far above full scale. The voices' sum is at most
//   S = sum over k of pan(k) T Mk (V7 T M7 for voice 7), pan(k) = max |pan L/R|,
// then the three output sections (norms E1 E2 E3) give E = S E1 E2 E3 for
// each channel, the Arena's input. The Arena, with the same induction over
// its lines (pre-delay W, two diffusion lines, four combs K):
//   X = E |inGain|, Y = X Fhp Ftone1, W = |predlySend| Y, a = |tankIn| W,
//   diffusion j: line <= a_j |diffIn| / (1 - |diffFb|),
//                a_(j+1) = a_j |diffFf| + line |diffOut|,
//   combs: K = |combIn| a_3 / (1 - |dampIn| |decay| / (1 - |dampFb|)),
//   taps (read anywhere in the region, so up to the largest line bound L):
//        U = |early| W + 4 L max |tapGain L/R|, V = U Ftone2,
//   out  <= |outGain| (|xfade outLv| (V |open mix| + E |dry|) + |1 - xfade| E).
// The mixes: mix <= (|wet gainTrim| out + |dryGain| A) |outputLevel|, and the
// block's output <= |fader| (|fade| mix + |1 - fade| A). Rounding adds a
// relative error of some 2^-24 per operation: the bound allows 0.1%, and a
// floor far below the smallest normal float for signals near zero.
#include "output_bound.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "slot_map.h"

namespace spindrift_test {

namespace {

// Filters by their first slot and form: a biquad (b0 b1 b2 a1 a2) or a
// first-order section (b0 b1 a1), a-terms added.
struct FilterSlots {
    int first;
    bool biquad;
};
enum FilterId { kInA, kInB, kOut1, kOut2, kOut3, kVoice7, kDamp, kHp, kTone1, kTone2, kFilters };
// clang-format off
constexpr FilterSlots kFilterSlots[] = {
    {param::inputEqA, true},      {param::inputEqB, true}, {param::outputEq1, true},
    {param::outputEq2, true},     {param::outputEq3, true}, {param::voice7Eq, true},
    {param::dampB0, false},       {param::arenaHpfB0, false}, {param::arenaTone1B0, true},
    {param::arenaTone2B0, false},
};
// clang-format on

// Sum of |h[n]| of the impulse response; infinite when it does not die away.
double l1_norm(const std::array<double, 5>& c) {
    const double b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0, sum = 0, tail = 0;
    constexpr int kLength = 1 << 16;
    for (int n = 0; n < kLength; ++n) {
        const double x = n == 0 ? 1.0 : 0.0;
        const double y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        sum += std::fabs(y);
        if (n >= kLength - 1024) tail += std::fabs(y);
    }
    return tail <= 1e-12 * sum ? sum : INFINITY;
}

double loop(double gain) { return gain < 1.0 ? 1.0 / (1.0 - gain) : INFINITY; }

}  // namespace

static_assert(kFilters == 10);

void OutputBound::observe(float inputPeak) {
    inputPeak_ = std::max(inputPeak_, static_cast<double>(std::fabs(inputPeak)));
    for (int s = 0; s < param::kCount; ++s)
        env_[static_cast<size_t>(s)] = std::max(env_[static_cast<size_t>(s)],
                                                std::fabs(static_cast<double>(instance_.slotF(s))));
    envOneMinus_[0] =
        std::max(envOneMinus_[0], std::fabs(1.0 - instance_.slotF(param::effectFade)));
    envOneMinus_[1] =
        std::max(envOneMinus_[1], std::fabs(1.0 - instance_.slotF(param::arenaXfade)));
    for (int f = 0; f < kFilters; ++f) {
        Filter& filter = filters_[static_cast<size_t>(f)];
        const FilterSlots& fs = kFilterSlots[f];
        std::array<uint32_t, 5> bits{};
        std::array<double, 5> c{};
        const int n = fs.biquad ? 5 : 3;
        for (int i = 0; i < n; ++i) bits[static_cast<size_t>(i)] = instance_.slotBits(fs.first + i);
        if (bits == filter.bits && filter.l1 > 0) continue;
        filter.bits = bits;
        for (int i = 0; i < n; ++i)
            c[static_cast<size_t>(i)] = std::bit_cast<float>(bits[static_cast<size_t>(i)]);
        if (!fs.biquad) c = {c[0], c[1], 0.0, c[2], 0.0};
        filter.l1 = std::max(filter.l1, l1_norm(c));
    }
}

double OutputBound::bound() const {
    auto e = [&](int slot) { return env_[static_cast<size_t>(slot)]; };
    auto f = [&](FilterId id) { return filters_[static_cast<size_t>(id)].l1; };
    const double A = inputPeak_;

    // The particle reverb.
    const double g = e(param::dwellCoupling), T = e(param::tapGain), D = f(kDamp), V7 = f(kVoice7);
    const double in = A * f(kInA) * f(kInB) * e(param::inputGain);
    std::array<double, 8> M{};
    auto c = [&](int k) { return e(param::neighbourGain + k); };
    M[0] = in * loop(g * T);
    M[1] = D * (T * M[0] + c(0) * in) * loop(D * g * T);
    for (int k = 1; k <= 5; ++k) M[k + 1] = D * T * (M[k] + c(k) * M[k - 1]) * loop(D * g * T);
    M[7] = D * T * (M[6] + c(6) * M[5]) * loop(D * g * T * V7);
    double sum = 0;
    for (int k = 0; k < 8; ++k) {
        const double pan = std::max(e(param::tapPanL + k), e(param::tapPanR + k));
        sum += pan * T * M[k] * (k == 7 ? V7 : 1.0);
    }
    const double E = sum * f(kOut1) * f(kOut2) * f(kOut3);

    // The Arena.
    const double W = E * e(param::arenaInGain) * f(kHp) * f(kTone1) * e(param::arenaPredlySend);
    double a = W * e(param::arenaTankIn);
    double lines = W;  // the largest of every Arena line's bound
    for (int j = 0; j < 2; ++j) {
        const double line = a * e(param::arenaDiffIn) * loop(e(param::arenaDiffFb));
        a = a * e(param::arenaDiffFf) + line * e(param::arenaDiffOut);
        lines = std::max(lines, line);
    }
    double decay = 0;
    for (int k = 0; k < 4; ++k) decay = std::max(decay, e(param::arenaDecay + k));
    const double K = e(param::arenaCombIn) * a *
                     loop(e(param::arenaDampIn) * decay * loop(e(param::arenaDampFb)));
    lines = std::max(lines, K);
    const double U = e(param::arenaEarly) * W +
                     4 * lines * std::max(e(param::arenaTapGainL), e(param::arenaTapGainR));
    const double V = U * f(kTone2);
    const double arena =
        e(param::arenaOutGain) *
        (e(param::arenaXfade) * e(param::arenaOutLv) *
             (V * e(param::arenaOpen) * e(param::arenaMix) + E * e(param::arenaDry)) +
         envOneMinus_[1] * E);

    // The two mix passes.
    const double mix = (e(param::wetGain) * e(param::gainTrim) * arena + e(param::dryGain) * A) *
                       e(param::outputLevel);
    const double out = e(param::outputFader) * (e(param::effectFade) * mix + envOneMinus_[0] * A);
    return out * 1.001 + 1e-40;
}

}  // namespace spindrift_test
