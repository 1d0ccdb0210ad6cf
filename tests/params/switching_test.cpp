// On/Off and Trail switching, the mute and the re-open, through a recording
// host: the exact host calls of each path and the slots stored at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <ostream>
#include <string>
#include <vector>

#include "arena/arena_tables.h"
#include "fx_package.h"
#include "slot_map.h"
#include "tests/params/recording_host.h"

namespace params_test {
namespace {

using namespace expect;
using fxparam::kDwell, fxparam::kOnOff, fxparam::kTrail, fxparam::kWetMix;
using Calls = std::vector<std::string>;

constexpr float kWet = 0.5f;  // mapCurve's answer throughout
// Differs from 0, 0.5 and 1, the values that the mute, the curve and the glides use here, so a
// slot still holding it was not written.
constexpr float kMarker = 0.25f;

// A switched-on instance in the middle of its sound: coupling and Arena loop
// gains at work, taps open.
void prepare(RecordingHost& h, int32_t onOff, int32_t trail) {
    // In descriptor order. The 75 gives the dwell target checked in the re-open test, and the 60
    // comes back as mapCurve's index argument in wet_glide.
    h.values = {onOff, 0, 0, 75, 100, 60, 0, trail};
    h.mapCurve = [](int32_t, int32_t, int32_t, float, float) { return kWet; };
    for (int s : {param::effectFade, param::tapGain, param::dwellCoupling, param::inputGain})
        h.params()[s].f = kMarker;
    for (int k = 0; k < 4; ++k) h.params()[param::arenaDecay + k].f = kMarker;
}

// The three calls that every switching path makes for the wet gain. The target is the curve's
// answer itself, and the rate is the slow one, not rampTo's.
Calls wet_glide() {
    return {getParam(kWetMix), mapCurve(101, 5, 60, 1.0f, 0.0f),
            rampRate(param::wetGain, kWet, kSlowRate)};
}

Calls concat(std::initializer_list<Calls> parts) {
    Calls all;
    for (const Calls& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Posted on each path that leaves the effect sounding; the muting path must not post it, or the
// taps would open again after the mute.
const Calls kReopenPosted = {postDelayed("Fx_REV_PerticleR_tapmuteOpen", 510)};
const Calls kArenaOnf = {postDelayedHost("Fx_SUB_Arena_onf_aft", 780)};

// One combination of the two switches, with the complete call list it must produce.
struct SwitchCase {
    const char* what;
    int32_t onOff, trail;
    Calls expected;
    // Whether the routine itself zeroes dwellCoupling and the four arenaDecay slots. Those are
    // plain stores, which leave no entry in the call list, so they need this flag.
    bool muted;
};

// googletest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.what; }

class SwitchingCalls : public testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchingCalls, CallsAndImmediateStores) {
    const SwitchCase& c = GetParam();
    RecordingHost h;
    prepare(h, c.onOff, c.trail);
    h.run("Fx_REV_PerticleR_onf");
    // Compares whole sequences, so a missing, additional or reordered call fails, including a
    // repeated getParam.
    EXPECT_EQ(h.calls, c.expected);

    const float held = c.muted ? 0.0f : kMarker;
    EXPECT_EQ(h.params()[param::dwellCoupling].f, held) << "dwellCoupling";
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(h.params()[param::arenaDecay + k].f, held) << "arenaDecay " << k;
    // Ties the flag to the calls: one notification for a mute, none otherwise.
    EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), notifyOff()), c.muted ? 1 : 0);
}

// The parameter reads show which branches were taken. Trail is read early only when the switch is
// off, since it then decides between ringing out and muting. With trail on, off still closes
// inputGain but keeps effectFade at 1 and posts the re-open. In the dry part, trail on causes
// another On/Off read, and WetMix is skipped only for off with trail on; dryGain goes to 1 in all
// four cases.
INSTANTIATE_TEST_SUITE_P(
    States, SwitchingCalls,
    // clang-format off
    testing::Values(
        SwitchCase{"on without trail",
                   1,
                   0,
                   concat({{getParam(kOnOff), getParam(kOnOff), rampTo(param::inputGain, 1.0f),
                            rampTo(param::effectFade, 1.0f)},
                           kReopenPosted,
                           wet_glide(),
                           {getParam(kTrail), getParam(kWetMix), rampTo(param::dryGain, 1.0f)},
                           kArenaOnf}),
                   false},
        SwitchCase{"on with trail",
                   1,
                   1,
                   concat({{getParam(kOnOff), getParam(kOnOff), rampTo(param::inputGain, 1.0f),
                            rampTo(param::effectFade, 1.0f)},
                           kReopenPosted,
                           wet_glide(),
                           {getParam(kTrail), getParam(kOnOff), getParam(kWetMix),
                            rampTo(param::dryGain, 1.0f)},
                           kArenaOnf}),
                   false},
        SwitchCase{"trail: off with trail on",
                   0,
                   1,
                   concat({{getParam(kOnOff), getParam(kTrail), getParam(kOnOff),
                            rampTo(param::inputGain, 0.0f), rampTo(param::effectFade, 1.0f)},
                           kReopenPosted,
                           wet_glide(),
                           {getParam(kTrail), getParam(kOnOff), rampTo(param::dryGain, 1.0f)},
                           kArenaOnf}),
                   false},
        SwitchCase{"off: mute, then the host is told",
                   0,
                   0,
                   concat({{getParam(kOnOff), getParam(kTrail), rampTo(param::inputGain, 0.0f),
                            rampTo(param::effectFade, 0.0f), rampTo(param::tapGain, 0.0f),
                            rampTo(param::arenaOpen, 0.0f), notifyOff()},
                           wet_glide(),
                           {getParam(kTrail), getParam(kWetMix), rampTo(param::dryGain, 1.0f)},
                           kArenaOnf}),
                   true}));
// clang-format on

TEST(SwitchingCalls, TrailChangedWhileOffRunsTheOffPath) {
    RecordingHost h;
    prepare(h, 0, 1);
    h.run("Fx_REV_PerticleR_onf");
    // Changes only what getParam will answer; the module sees it when the routine runs again.
    h.values[kTrail] = 0;
    // Drops the first run's calls, so the counts of one below belong to the second run alone.
    h.calls.clear();
    h.run("Fx_REV_PerticleR_onf");
    EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), notifyOff()), 1);
    EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), rampTo(param::tapGain, 0.0f)), 1);
    // The first run, off with trail on, leaves the marker here, so the zero comes from the second.
    EXPECT_EQ(h.params()[param::dwellCoupling].f, 0.0f);
}

TEST(SwitchingCalls, TrailChangedWhileOnPostsAnotherReopen) {
    RecordingHost h;
    prepare(h, 1, 1);
    h.run("Fx_REV_PerticleR_onf");
    h.values[kTrail] = 0;
    h.run("Fx_REV_PerticleR_onf");
    const auto reopen = module_fn<FxRoutine>("Fx_REV_PerticleR_tapmuteOpen");
    // The list is not cleared between the runs, so two means one post per run: the second run
    // posts again although the first routine is still waiting.
    EXPECT_EQ(std::count(h.posted.begin(), h.posted.end(), reopen), 2);
    EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), notifyOff()), 0);
}

TEST(Mute, TheHostsMuteRoutineClosesTapsAndRecirculationOnly) {
    RecordingHost h;
    prepare(h, 1, 0);
    FxPackage package{};
    module_fn<void (*)(FxPackage*)>("GetFxPackage")(&package);
    // An assertion that stops the test, because the next statement calls through this pointer.
    ASSERT_EQ(package.muteRoutine, module_fn<FxRoutine>("Fx_REV_PerticleR_tapmuteMute"));
    package.muteRoutine(h.instance(), h.host());

    // Unlike the off path, this leaves the input and effect glides alone and does not notify the
    // host. The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(h.calls, (Calls{rampTo(param::tapGain, 0.0f), rampTo(param::arenaOpen, 0.0f)}));
    // Stored directly instead of glided, so it shows in the slot and not in the calls above.
    EXPECT_EQ(h.params()[param::dwellCoupling].f, 0.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(h.params()[param::arenaDecay + k].f, 0.0f);
    EXPECT_EQ(h.params()[param::effectFade].f, kMarker) << "effectFade untouched";
    EXPECT_EQ(h.params()[param::inputGain].f, kMarker) << "inputGain untouched";
}

TEST(Reopen, GlidesTheTapsOpenAndRestoresTheDwellSetting) {
    RecordingHost h;
    prepare(h, 1, 0);
    h.run("Fx_REV_PerticleR_tapmuteOpen");
    // Guards the indexing below; a shorter list would be read past its end.
    ASSERT_GE(h.calls.size(), 4u);
    EXPECT_EQ(h.calls[0], rampTo(param::tapGain, 1.0f));
    EXPECT_EQ(h.calls[1], getParam(kDwell));
    // These bits are 0.7 as a float, the coupling that the dwell table gives for the setting of 75
    // made in prepare.
    EXPECT_EQ(h.calls[2], rampRate(param::dwellCoupling, std::bit_cast<float>(0x3F333333u)));
    EXPECT_EQ(h.calls.size(), 12u) << "then the rest of the Dwell handler, nothing else";
}

// Arena comb 3's read tap: a comb with some length, so power has work.
constexpr int kCombSlot = param::arenaReadAdr + arena::read::comb(3);

TEST(Reopen, MixOpenIsTheSameAsTapmuteOpen) {
    RecordingHost a;
    prepare(a, 1, 0);
    // Set to the same length in both hosts, or the two runs would differ for a reason unrelated to
    // the routine.
    a.params()[kCombSlot].i = 9000;
    a.run("Fx_REV_PerticleR_tapmuteOpen");
    const Calls viaTapmuteOpen = a.calls;
    std::vector<uint32_t> slotsA(param::kCount);
    // Copied as raw words, so integer and float slots alike are compared bit for bit.
    for (int s = 0; s < param::kCount; ++s) slotsA[s] = a.params()[s].u;

    // A second host prepared the same way, so that nothing the first run stored can hide a
    // difference.
    RecordingHost b;
    prepare(b, 1, 0);
    b.params()[kCombSlot].i = 9000;
    b.run("Fx_REV_PerticleR_mixOpen");
    std::vector<uint32_t> slotsB(param::kCount);
    for (int s = 0; s < param::kCount; ++s) slotsB[s] = b.params()[s].u;

    EXPECT_EQ(b.calls, viaTapmuteOpen);
    EXPECT_EQ(slotsB, slotsA);
}

}  // namespace
}  // namespace params_test
