// The lane helpers against their scalar twins, lane by lane, on edge values:
// every lane must carry exactly the scalar helper's bits.
#include "module/lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "module/biquad_lanes.h"
#include "module/particle/comb_line_lanes.h"
#include "module/particle/tap_lanes.h"
#include "module/q31_lanes.h"

namespace {

constexpr int32_t kMin = INT32_MIN;
constexpr int32_t kMax = INT32_MAX;

// Seventeen values around the points where 32-bit arithmetic changes its behaviour: both ends of
// the range, plus and minus 2^30, the 16-bit boundary and zero. The tests combine them in twos and
// threes, so each value added here multiplies the number of cases.
const std::vector<int32_t> kEdgeInts = {
    kMin, kMin + 1, -0x40000001, -0x40000000, -0x10000,   -2,         -1,       0,   1,
    2,    0xFFFF,   0x10000,     0x3FFFFFFF,  0x40000000, 0x12C00000, kMax - 1, kMax};

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// The smallest positive float, 2^-149. Minus three of it, in the table below, is still subnormal
// and exact.
const float kSubnormal = std::numeric_limits<float>::denorm_min();

// Products whose fused and rounded forms differ, signed zeros, subnormals,
// overflow to infinity, infinities and NaN.
const std::vector<float> kEdgeFloats = {0.0f,
                                        -0.0f,
                                        1.0f,
                                        -1.0f,
                                        1.0f + 0x1p-12f,
                                        1.0f - 0x1p-12f,
                                        kSubnormal,
                                        -3 * kSubnormal,
                                        0x1p-126f,
                                        3.0e38f,
                                        -kInf,
                                        kInf,
                                        kNaN,
                                        0.1f,
                                        -7.25f};

// Ordered pairs, 17 x 17 = 289 of them, so each value meets itself and both orders of two
// different values occur. That matters for helpers that treat their operands differently, such as
// a subtraction.
std::vector<std::array<int32_t, 2>> int_pairs() {
    std::vector<std::array<int32_t, 2>> pairs;
    for (int32_t a : kEdgeInts) {
        for (int32_t b : kEdgeInts) pairs.push_back({a, b});
    }
    return pairs;
}

// Runs lanes(...) on the cases N at a time and hands each lane's result with
// its case to check.
template <size_t N, class Case, class Lanes, class Check>
void in_lanes(const std::vector<Case>& cases, Lanes lanes, Check check) {
    // Whatever lanes returns must be indexable by lane, since result[l] is matched with group[l].
    // An empty case list runs no group and therefore checks nothing.
    for (size_t i = 0; i < cases.size(); i += N) {
        Case group[N];
        // A last group that is not full is topped up with copies of the final case, so no lane
        // reads past the vector. The 289 integer pairs in fours make 73 groups, the last holding
        // case 288 four times.
        for (size_t l = 0; l < N; ++l) group[l] = cases[std::min(i + l, cases.size() - 1)];
        const auto result = lanes(group);
        for (size_t l = 0; l < N; ++l) check(group[l], result[l]);
    }
}

template <class Case, class Lanes, class Check>
void in_fours(const std::vector<Case>& cases, Lanes lanes, Check check) {
    in_lanes<4>(cases, lanes, check);
}

// Turns cases into operands: lane l gets the chosen field of case l. For four cases {a, b}, field
// 0 gives the four a's and field 1 the four b's.
template <class Case>
Int4 ints(const Case (&four)[4], int field) {
    return Int4{four[0][field], four[1][field], four[2][field], four[3][field]};
}

// Eight lanes in order, from either form an Int8 or Float8 takes.
template <class Case>
Int8 ints(const Case (&eight)[8], int field) {
    int32_t v[8];
    for (int l = 0; l < 8; ++l) v[l] = eight[l][field];
    return load_lanes8(v);
}

// An Int8 may be one register or two halves, so its lanes are read back through memory instead of
// by index. This relies on its being exactly 32 bytes with lane 0 first.
std::array<int32_t, 8> lanes_of(Int8 v) {
    std::array<int32_t, 8> out;
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

std::array<float, 8> lanes_of(Float8 v) {
    std::array<float, 8> out;
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

template <class Case>
Float4 floats(const Case (&four)[4], int field) {
    return Float4{four[0][field], four[1][field], four[2][field], four[3][field]};
}

// Comparing bits tells 0.0f (0x00000000) from -0.0f (0x80000000), which == treats as equal.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Same bits, or NaN on both sides (payloads are the hardware's own choice).
void expect_same_float(float want, float got, const char* what) {
    // Only the wanted value picks the branch. If it is a number and the lane gives NaN, the bit
    // comparison below fails, as it must.
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << what;
    } else {
        EXPECT_EQ(bits(got), bits(want)) << what << ": want " << want << ", got " << got;
    }
}

TEST(Lanes, IntegerHelpersMatchTheirScalarTwins) {
    using Pair = std::array<int32_t, 2>;
    // The helpers are overloaded for Int4 and int32_t, so each is wrapped in two lambdas whose
    // parameter types pick the overload. The lambdas capture nothing, which lets them convert to
    // these plain function pointers.
    struct Binary {
        const char* name;
        Int4 (*lanes)(Int4, Int4);
        int32_t (*scalar)(int32_t, int32_t);
    };
    const Binary helpers[] = {
        {"q31_mul", [](Int4 a, Int4 b) { return q31_mul(a, b); },
         [](int32_t a, int32_t b) { return q31_mul(a, b); }},
        {"wrap_add", [](Int4 a, Int4 b) { return wrap_add(a, b); },
         [](int32_t a, int32_t b) { return wrap_add(a, b); }},
        {"wrap_sub", [](Int4 a, Int4 b) { return wrap_sub(a, b); },
         [](int32_t a, int32_t b) { return wrap_sub(a, b); }},
    };
    for (const Binary& h : helpers) {
        // All 289 pairs go through each helper, so results that overflow 32 bits, such as
        // INT32_MAX + 1, are compared too.
        in_fours(
            int_pairs(),
            [&](const Pair(&four)[4]) { return h.lanes(ints(four, 0), ints(four, 1)); },
            [&](const Pair& c, int32_t got) {
                EXPECT_EQ(got, h.scalar(c[0], c[1]))
                    << h.name << "(" << c[0] << ", " << c[1] << ")";
            });
    }
}

TEST(Lanes, ProductByANonNegativeFactorMatchesTheScalarProduct) {
    using Pair = std::array<int32_t, 2>;
    std::vector<Pair> cases = int_pairs();
    // The lane helper is held to q31_mul only where the second factor is zero or more, so other
    // pairs are dropped. The first factor keeps its negative values, leaving 17 x 10 = 170 cases.
    std::erase_if(cases, [](const Pair& c) { return c[1] < 0; });
    in_fours(
        cases,
        [](const Pair(&four)[4]) { return q31_mul_by_nonnegative(ints(four, 0), ints(four, 1)); },
        [](const Pair& c, int32_t got) {
            EXPECT_EQ(got, q31_mul(c[0], c[1])) << c[0] << " * " << c[1];
        });
}

TEST(Lanes, AbsoluteValuesAndParabolicSineMatchTheirScalarTwins) {
    std::vector<std::array<int32_t, 1>> phases;
    for (int32_t p : kEdgeInts) phases.push_back({p});
    // The counter is 64 bits wide because the step past INT32_MAX would overflow an int32_t and
    // the loop could not end properly. The step gives 272 phases over the whole range, and being
    // odd it varies the low bits as well.
    for (int64_t p = kMin; p <= kMax; p += 0x00F0F0F1) phases.push_back({static_cast<int32_t>(p)});
    using One = std::array<int32_t, 1>;
    // INT32_MIN is among the phases, and its magnitude does not fit an int32_t. Both absolute
    // values are therefore compared with their own scalar there, not with each other.
    in_fours(
        phases, [](const One(&four)[4]) { return q31_abs(ints(four, 0)); },
        [](const One& c, int32_t got) { EXPECT_EQ(got, q31_abs(c[0])) << c[0]; });
    in_fours(
        phases, [](const One(&four)[4]) { return wrap_abs(ints(four, 0)); },
        [](const One& c, int32_t got) { EXPECT_EQ(got, wrap_abs(c[0])) << c[0]; });
    in_fours(
        phases, [](const One(&four)[4]) { return parabolic_sine(ints(four, 0)); },
        [](const One& c, int32_t got) { EXPECT_EQ(got, parabolic_sine(c[0])) << c[0]; });
}

TEST(Lanes, TapPositionMatchesItsScalarTwin) {
    using Triple = std::array<int32_t, 3>;
    std::vector<Triple> cases;
    for (int32_t delay : kEdgeInts) {
        // Every delay meets every pair of lfo and depth, 17 x 289 = 4913 triples, so extremes of
        // all three operands coincide.
        for (auto [lfo, depth] : int_pairs()) cases.push_back({delay, lfo, depth});
    }
    in_fours(
        cases,
        [](const Triple(&four)[4]) {
            return tap_position(ints(four, 0), ints(four, 1), ints(four, 2));
        },
        [](const Triple& c, int32_t got) {
            EXPECT_EQ(got, tap_position(c[0], c[1], c[2])) << c[0] << " " << c[1] << " " << c[2];
        });
}

TEST(Lanes, SplitPositionMatchesItsScalarTwinOnEveryPosition) {
    using One = std::array<int32_t, 1>;
    std::vector<One> positions;
    for (int32_t p : kEdgeInts) {
        // Negative values are left out: the split is tested for positions from 0 to INT32_MAX
        // only.
        if (p >= 0) positions.push_back({p});
    }
    // Steps of 986895 end at 2147483520, just 127 below INT32_MAX. The next step would overflow an
    // int32_t, hence the 64-bit counter.
    for (int64_t p = 0; p <= kMax; p += 0x000F0F0F) positions.push_back({static_cast<int32_t>(p)});
    // One lane's two results together. split_position returns a vector of wholes and a vector of
    // weights, while in_lanes wants one indexable item per lane, so the lambda below regroups
    // them.
    struct Split {
        int32_t whole;
        float weight;
    };
    in_fours(
        positions,
        [](const One(&four)[4]) {
            const TapSplitLanes s = split_position(ints(four, 0));
            std::array<Split, 4> out;
            for (int l = 0; l < 4; ++l) out[l] = {s.whole[l], s.weight[l]};
            return out;
        },
        [](const One& c, Split got) {
            const TapSplit want = split_position(c[0]);
            EXPECT_EQ(got.whole, want.whole) << c[0];
            // Compared as bits, so a weight rounded differently in its last place fails.
            EXPECT_EQ(bits(got.weight), bits(want.weight)) << c[0];
        });
}

// The sweep's helpers on all eight lanes at once: one register with AVX2,
// two halves elsewhere.
TEST(Lanes, EightLaneHelpersMatchTheirScalarTwins) {
    using Quad = std::array<int32_t, 4>;  // a, b, c, and a made a position
    std::vector<Quad> cases;
    for (int32_t a : kEdgeInts) {
        // The mask clears the sign so that the fourth field can serve as a position; -1, for
        // example, becomes kQ31Max itself. Fields a, b and c keep their signs for the other
        // helpers.
        for (auto [b, c] : int_pairs()) cases.push_back({a, b, c, a & kQ31Max});
    }
    in_lanes<8>(
        cases,
        [](const Quad(&eight)[8]) {
            const Int8 a = ints(eight, 0), b = ints(eight, 1), c = ints(eight, 2);
            const TapSplitOf<Int8> split = split_position(ints(eight, 3));
            const auto sum = lanes_of(wrap_add(a, b)), sine = lanes_of(parabolic_sine(a)),
                       position = lanes_of(tap_position(a, b, c)), whole = lanes_of(split.whole);
            const auto weight = lanes_of(split.weight);
            // Five results for each lane in one row of integers. The float weight travels as its
            // bit pattern so that the row has a single type, and the check compares those bits
            // directly.
            std::array<std::array<int32_t, 5>, 8> out;
            for (int l = 0; l < 8; ++l)
                out[l] = {sum[l], sine[l], position[l], whole[l],
                          std::bit_cast<int32_t>(weight[l])};
            return out;
        },
        [](const Quad& c, const std::array<int32_t, 5>& got) {
            EXPECT_EQ(got[0], wrap_add(c[0], c[1])) << c[0] << " + " << c[1];
            EXPECT_EQ(got[1], parabolic_sine(c[0])) << c[0];
            EXPECT_EQ(got[2], tap_position(c[0], c[1], c[2])) << c[0] << " " << c[1] << " " << c[2];
            const TapSplit want = split_position(c[3]);
            EXPECT_EQ(got[3], want.whole) << c[0];
            EXPECT_EQ(static_cast<uint32_t>(got[4]), bits(want.weight)) << c[0];
        });

    // Each lane holds its own index, so a wrong or swapped half shows at once: index 3 of the low
    // half is lane 3, and index 0 of the high half is lane 4.
    const int32_t v[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const Int8 eight = load_lanes8(v);
    EXPECT_EQ(low_half(eight)[3], 3);
    EXPECT_EQ(high_half(eight)[0], 4);
    // Only the first lane of the Int4 may be used. -9 lands in lane 4, and 10, 11 and 12 must
    // appear nowhere.
    const auto replaced = lanes_of(with_lane4(eight, Int4{-9, 10, 11, 12}));
    for (int l = 0; l < 8; ++l) EXPECT_EQ(replaced[l], l == 4 ? -9 : l) << l;
}

// a x b + c rounded once: the compiler's fmaf, or in wasm, where that is
// emscripten's C library fmaf, which rounds twice on some of the edge
// values, the scalar twin (fma_cases_test checks it).
float reference_fma(float a, float b, float c) {
#if defined(__wasm__)
    // In this build the lanes are compared with the module's own scalar form, so the test shows
    // that the two agree, not that either rounds once.
    return fmadd(a, b, c);
#else
    return __builtin_fmaf(a, b, c);
#endif
}

// All 15 x 15 x 15 = 3375 triples of the edge floats. One that tells the forms apart is a = b = 1
// + 2^-12 with c = -1: the exact product is 1 + 2^-11 + 2^-24, and rounding it first loses the
// 2^-24. Fused, the result is 2^-11 + 2^-24; in two steps it is 2^-11.
TEST(Lanes, FusedMultiplyAddRoundsOnceInEveryLane) {
    using Triple = std::array<float, 3>;
    std::vector<Triple> cases;
    for (float a : kEdgeFloats) {
        for (float b : kEdgeFloats) {
            for (float c : kEdgeFloats) cases.push_back({a, b, c});
        }
    }
    in_fours(
        cases,
        [](const Triple(&four)[4]) {
            return fmadd(floats(four, 0), floats(four, 1), floats(four, 2));
        },
        [](const Triple& c, float got) {
            volatile float a = c[0], b = c[1],
                           s = c[2];  // computed at run time, as the module does
            expect_same_float(reference_fma(a, b, s), got, "fma");
        });
}

// Two triples at a time, each repeated in lanes 2 and 3 as the stereo sum's
// operands are; and the same two in the high half alone.
TEST(Lanes, FusedMultiplyAddOnARepeatedPairRoundsOnceInBothLanes) {
    const size_t n = kEdgeFloats.size();
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            // i and j take a0 and b0 through all 225 pairs, and the remainder keeps the other
            // indices inside the table.
            const float a0 = kEdgeFloats[i], b0 = kEdgeFloats[j], c0 = kEdgeFloats[(i + j) % n];
            // The two triples never match entirely: i = j makes a0 and a1 equal, but b1 then lies
            // three entries on from b0. A lane that took the other triple's operands can therefore
            // show.
            const float a1 = kEdgeFloats[j], b1 = kEdgeFloats[(i + 3) % n], c1 = kEdgeFloats[i];
            const Float4 got = fmadd_repeated_pair(Float4{a0, a1, a0, a1}, Float4{b0, b1, b0, b1},
                                                   Float4{c0, c1, c0, c1});
            volatile float va0 = a0, vb0 = b0, vc0 = c0, va1 = a1, vb1 = b1, vc1 = c1;
            const float want0 = reference_fma(va0, vb0, vc0), want1 = reference_fma(va1, vb1, vc1);
            expect_same_float(want0, got[0], "lane 0");
            expect_same_float(want1, got[1], "lane 1");
            expect_same_float(want0, got[2], "lane 2");
            expect_same_float(want1, got[3], "lane 3");
            // The high half alone, beside a low half of other values.
            const Float4 high = fmadd_half<1>(Float4{b1, c0, a0, a1}, Float4{a1, c1, b0, b1},
                                              Float4{c0, a0, c0, c1});
            // Lanes 0 and 1 of this result go unchecked, as fmadd_half<1> is held to its upper two
            // lanes only.
            expect_same_float(want0, high[2], "high half, lane 2");
            expect_same_float(want1, high[3], "high half, lane 3");
        }
    }
}

TEST(Lanes, FilterSectionsMatchTheirScalarTwins) {
    // Coefficients and histories from the edge floats, shifted per section so
    // that every term meets every kind of value.
    const size_t n = kEdgeFloats.size();
    // Wraps the index, so the shifts below can run past the end of the table and start again.
    auto edge = [&](size_t i) { return kEdgeFloats[i % n]; };
    for (size_t i = 0; i < n * n; i += 4) {
        // i / n moves the coefficients on once in 15 values of i, while i + l moves the histories
        // and inputs each time. At i = 16 the first coefficient is edge(1), and lane 0's history
        // starts at edge(16), the same entry. The last two coefficients stay fixed.
        const Biquad c = {edge(i / n), edge(i / n + 3), edge(i / n + 5), 0.5f, -0.25f};
        const FirstOrder f = {c.b0, c.b1, c.a1};
        const BiquadLanes cl = splat(c);
        // Built from the splatted biquad just as f is built from c, so the scalar and lane
        // first-order sections share the same coefficients.
        const FirstOrderLanes fl = {cl.b0, cl.b1, cl.a1};
        BiquadHistory h[4];
        BiquadHistoryLanes hl;
        Float4 x;
        // Each lane gets its own history and input, one table entry on from its neighbour's. The
        // scalar side keeps four histories, the lane side one history of four-lane fields, and
        // both are filled with the same values.
        for (int l = 0; l < 4; ++l) {
            h[l] = {edge(i + l), edge(i + l + 1), edge(i + l + 2), edge(i + l + 7)};
            hl.x1[l] = h[l].x1, hl.x2[l] = h[l].x2, hl.y1[l] = h[l].y1, hl.y2[l] = h[l].y2;
            x[l] = edge(i + l + 11);
        }
        // Each lane form is compared below with the scalar function of the same name, never with
        // the other biquad form, because the order of float operations can change the last bits.
        const Float4 s1 = biquad_y1_x1_x_x2_y2(cl, hl, x);
        const Float4 s2 = biquad_y1_x1_x2_y2_x(cl, hl, x);
        const Float4 s3 = first_order_y1_x1_x(fl, hl.x1, hl.y1, x);
        for (int l = 0; l < 4; ++l) {
            expect_same_float(biquad_y1_x1_x_x2_y2(c, h[l], x[l]), s1[l], "biquad_y1_x1_x_x2_y2");
            expect_same_float(biquad_y1_x1_x2_y2_x(c, h[l], x[l]), s2[l], "biquad_y1_x1_x2_y2_x");
            expect_same_float(first_order_y1_x1_x(f, {h[l].x1, h[l].y1}, x[l]), s3[l],
                              "first_order_y1_x1_x");
        }
    }
}

TEST(Lanes, LineOffsetsMatchTheirScalarTwins) {
    // Offsets around both ends of a line: 0, one sample, the last sample, the
    // size itself and beyond, up to the farthest read (size - 4 + size - 4).
    const int32_t sizes[] = {19856, 96600, 4};
    for (int32_t size : sizes) {
        using Pair = std::array<int32_t, 2>;
        std::vector<Pair> cases;
        for (int32_t o : {0, 4, 8, size - 8, size - 4, size, size + 4, 2 * size - 8}) {
            // For a size of 4, size - 8 is negative and is dropped. The list's other entries fall
            // together there, so some cases repeat, which does no harm.
            if (o >= 0) cases.push_back({o, size});
        }
        in_fours(
            cases,
            [](const Pair(&four)[4]) { return wrap_read_offset(ints(four, 0), ints(four, 1)); },
            [](const Pair& c, int32_t got) {
                EXPECT_EQ(got, wrap_read_offset(c[0], c[1])) << c[0] << " of " << c[1];
            });
        // For a size of 19856 this leaves 0, 4, 8, 19848 and 19852; the reads beyond the end have
        // been checked above. The remaining tests in this loop all use the shortened list.
        std::erase_if(cases, [](const Pair& c) { return c[0] >= c[1]; });  // writes stay inside
        // All eight lines at once, as the sweep takes them: a tap's first
        // sample from its split position, on from a write offset, pulled
        // back; from every write offset up to a whole line on.
        in_lanes<8>(
            cases,
            [](const Pair(&eight)[8]) {
                int32_t samples[8];  // about as many samples on as the offset is from 0
                // Even the largest offset here, 96596, stays within an int32_t after the shift, at
                // 1582628864.
                for (int l = 0; l < 8; ++l) samples[l] = eight[l][0] << 14;
                const Int8 offset = ints(eight, 0), size = ints(eight, 1);
                const TapSplitOf<Int8> split = split_position(load_lanes8(samples));
                return lanes_of(wrap_read_offset(offset_by_split(offset, split.scaled), size));
            },
            [](const Pair& c, int32_t got) {
                // The expected offset is worked out in scalar steps: the whole samples of the same
                // position, four bytes each, added to the start and then wrapped.
                const int32_t whole = split_position(c[0] << 14).whole;
                EXPECT_EQ(got, wrap_read_offset(c[0] + 4 * whole, c[1]))
                    << whole << " samples on from " << c[0] << ", of " << c[1];
            });
        // The telling case is size - 4, the last sample, where the next one would lie outside the
        // line: 19852 + 4 = 19856. With a size of 4 every step is of that kind.
        in_fours(
            cases,
            [](const Pair(&four)[4]) { return step_write_offset(ints(four, 0), ints(four, 1)); },
            [](const Pair& c, int32_t got) {
                EXPECT_EQ(got, step_write_offset(c[0], c[1])) << c[0] << " of " << c[1];
            });
        // The eight-lane overload takes the same cases, so both widths are held to one scalar
        // function.
        in_lanes<8>(
            cases,
            [](const Pair(&eight)[8]) {
                return lanes_of(step_write_offset(ints(eight, 0), ints(eight, 1)));
            },
            [](const Pair& c, int32_t got) {
                EXPECT_EQ(got, step_write_offset(c[0], c[1])) << c[0] << " of " << c[1];
            });
    }
}

// The sweep's read offsets from split positions: the whole samples on, and
// none of the fraction's bits, the top two of which sit just below them.
TEST(Lanes, OffsetBySplitMovesByTheWholeSamplesAlone) {
    using Pair = std::array<int32_t, 2>;  // a byte offset, a tap position
    std::vector<Pair> cases;
    // 19852 and 96596 are the last samples of the two longer lines in the test above. Nothing is
    // wrapped here, so the expected offset is a plain sum and may lie beyond a line's end.
    for (int32_t offset : {0, 4, 19852, 96596}) {
        // The values sit on either side of bit boundaries: 0x1C000 has bits 14 and 15 set, and
        // 0x1BFFF, one less, only bit 15. Fraction bits left in the byte offset would add 1 to 3
        // to it and break the exact match.
        for (int32_t pos :
             {0, 1, 2, 0xFFFF, 0x10000, 0x10001, 0x1BFFF, 0x1C000, 0x2EE0C000, kMax - 1, kMax})
            cases.push_back({offset, pos});
    }
    in_lanes<8>(
        cases,
        [](const Pair(&eight)[8]) {
            const TapSplitOf<Int8> split = split_position(ints(eight, 1));
            return lanes_of(offset_by_split(ints(eight, 0), split.scaled));
        },
        [](const Pair& c, int32_t got) {
            EXPECT_EQ(got, c[0] + 4 * split_position(c[1]).whole) << c[0] << " by " << c[1];
        });
}

TEST(Lanes, AnyEqualSeesEachOfEightLanes) {
    const int32_t base[8] = {0, 4, 8, 12, 16, 20, 24, 28};
    const Int8 a = load_lanes8(base);
    int32_t other[8];
    // The base values are multiples of four, so one more than any of them equals none of them, in
    // its own lane or another.
    for (int l = 0; l < 8; ++l) other[l] = base[l] + 1;
    EXPECT_EQ(any_equal(a, load_lanes8(other)), 0u);
    for (int l = 0; l < 8; ++l) {
        int32_t one[8];
        // Exactly one lane matches in each round, so a comparison that overlooked a lane would
        // return 0 in that lane's round.
        for (int m = 0; m < 8; ++m) one[m] = m == l ? base[m] : other[m];
        // Only zero or not zero is tested; which bits are set for a lane is left open.
        EXPECT_NE(any_equal(a, load_lanes8(one)), 0u) << l;
    }
}

TEST(Lanes, PairsLoadEachTapsTwoNeighbours) {
    float memory[16];
    // Each element's value gives away its index, and all are exact in a float, so plain equality
    // is enough.
    for (int i = 0; i < 16; ++i) memory[i] = 0.5f + static_cast<float>(i);
    // 14 is the highest start allowed, since its neighbour is the last element, 15. The starts are
    // out of order and 7 occurs twice, because taps may lie anywhere and may coincide.
    const int starts[][4] = {{0, 1, 2, 3}, {14, 0, 7, 7}, {3, 9, 12, 5}};
    for (const auto& at : starts) {
        const float* const from[4] = {&memory[at[0]], &memory[at[1]], &memory[at[2]],
                                      &memory[at[3]]};
        Float4 a, b;
        // Puts the first sample of each pair in a and the second in b. The starts 3, 9, 12, 5 give
        // a = 3.5, 9.5, 12.5, 5.5 and b = 4.5, 10.5, 13.5, 6.5.
        load_pairs(from, a, b);
        for (int l = 0; l < 4; ++l) {
            EXPECT_EQ(a[l], memory[at[l]]) << "lane " << l;
            EXPECT_EQ(b[l], memory[at[l] + 1]) << "lane " << l;
        }
    }
}

TEST(Lanes, StereoPairsAndRowsOfFourGoInAndOutWhole) {
    const Float4 both = {0.25f, -3.0f, 0.25f, -3.0f};

    const float row[5] = {0, 1.5f, -2.5f, 3.5f, kNaN};
    const Float4 loaded = load_lanes(&row[1]);  // unaligned
    // The NaN in the last lane has to come through the load, and plain equality would reject it.
    for (int l = 0; l < 4; ++l) expect_same_float(row[l + 1], loaded[l], "load_lanes");

    // The nines at both ends are guards: a store that reached outside its four floats would change
    // out[0] or out[5].
    float out[6] = {9, 9, 9, 9, 9, 9};
    store_pair(&out[1], Float4{1.0f, 2.0f, 3.0f, 4.0f});
    store_lanes(&out[1], both);  // unaligned, over the pair just stored
    const float want[6] = {9, 0.25f, -3.0f, 0.25f, -3.0f, 9};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]) << i;

    float pairOut[4] = {9, 9, 9, 9};
    // The pair store on its own, since the one above was overwritten. Lanes 0 and 1 are written; 3
    // and 4 must not reach memory, so the last element stays 9.
    store_pair(&pairOut[1], Float4{1.0f, 2.0f, 3.0f, 4.0f});
    const float wantPair[4] = {9, 1.0f, 2.0f, 9};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pairOut[i], wantPair[i]) << i;
}

TEST(Lanes, SelectBroadcastAndAnyLaneSeeEachLane) {
    const Float4 v = {1.0f, 2.0f, 3.0f, 4.0f};
    const Float4 w = {-1.0f, -2.0f, -3.0f, -4.0f};
    EXPECT_FALSE(any_lane(Int4{}));
    for (int l = 0; l < 4; ++l) {
        Int4 mask = {};
        // A lane counts as set when all its bits are, as in the result of a vector comparison.
        // select then takes v in that lane and w in the others: for l = 2 the result is -1, -2, 3,
        // -4.
        mask[l] = -1;
        EXPECT_TRUE(any_lane(mask)) << l;
        const Float4 s = select(mask, v, w);
        for (int m = 0; m < 4; ++m) EXPECT_EQ(s[m], m == l ? v[m] : w[m]) << l << " " << m;
    }
    // The lane is a template argument and must be a constant, so the four calls are written out
    // instead of looped. b[2], for instance, holds 3 in every lane.
    const Float4 b[4] = {broadcast<0>(v), broadcast<1>(v), broadcast<2>(v), broadcast<3>(v)};
    for (int l = 0; l < 4; ++l) {
        for (int m = 0; m < 4; ++m) EXPECT_EQ(b[l][m], v[l]) << l << " " << m;
    }
}

}  // namespace
