// Short fixed runs through the whole module, one per path that the long run
// leaves out: each Mode alone, Mono, Dwell and Gain/WetMix at their ends, the
// trail ringing out after a switch-off, delay memories above the minimum,
// and inputs of DC, impulses, full-scale noise and subnormals. Each run's
// hash of the output bits is recorded below; the native and the AArch64
// build both reproduce it.
//
// The values were recorded from the module as it stood when the runs were
// added; a run that fails prints the hash it rendered.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/engine.h"
#include "tests/scenario/random_scenario.h"
#include "tests/support/case_name.h"
#include "tests/support/fnv1a.h"
#include "tests/support/test_input.h"

namespace {

using spindrift_test::Input;

using spindrift_test::HostAction;

// Something the host does before processing block `block`.
struct Event {
    int block;
    HostAction action;
};

struct Scenario {
    const char* name;
    size_t delayBytes;
    // onoff, entry, mode, dwell, gain, wetmix, mono, trail
    std::array<int32_t, 8> start;
    Input input;
    int blocks;
    std::vector<Event> events;
    uint64_t golden;
};

constexpr size_t kMin = kDelayMemoryMinBytes;

// 750 blocks are a second; the taps re-open after 383 blocks and the Arena
// after 585, so every run lasts past both.
// clang-format off
const std::vector<Scenario> kScenarios = {
    {"stable", kMin, {1, 0, 0, 75, 100, 60, 0, 1}, Input::NoiseBursts, 1000, {}, 0x1B7BFA031AEBD48Aull},
    {"critical", kMin, {1, 0, 1, 75, 100, 60, 0, 1}, Input::NoiseBursts, 1000, {}, 0x71E53454CF413BABull},
    {"hazard", kMin, {1, 0, 2, 75, 100, 60, 0, 1}, Input::NoiseBursts, 1000, {}, 0x5AF8C76EC1142067ull},
    {"mono-on", kMin, {1, 0, 1, 60, 80, 70, 1, 1}, Input::NoiseBursts, 1000, {}, 0xD7E6BD92DE8083D5ull},
    {"dwell-0-impulses", kMin, {1, 0, 0, 0, 100, 100, 0, 1}, Input::Impulses, 1000, {}, 0x5AFD55E8706ACFFDull},
    {"dwell-100-full-scale", kMin, {1, 0, 2, 100, 100, 50, 0, 1}, Input::FullScaleNoise, 1000, {}, 0x79DB5F0C10DCA22Cull},
    {"gain-0-wet-0", kMin, {1, 0, 0, 50, 0, 0, 0, 1}, Input::NoiseBursts, 800, {}, 0x31BE5C48A0B568E1ull},
    {"gain-100-wet-100", kMin, {1, 0, 1, 50, 100, 100, 0, 0}, Input::NoiseBursts, 800, {}, 0x44A8A44CC60238C8ull},
    {"gain-0-wet-91", kMin, {1, 0, 2, 90, 0, 91, 0, 0}, Input::FullScaleNoise, 800, {}, 0x66038A6F69746711ull},
    {"dc", kMin, {1, 0, 0, 90, 100, 80, 0, 1}, Input::Dc, 1000, {}, 0x43F790D7CCA3636Dull},
    {"subnormals", kMin, {1, 0, 1, 100, 100, 100, 1, 1}, Input::Subnormals, 800, {}, 0xCC3EA6EA396285C3ull},
    // The same settings as "critical": room beyond the minimum changes no bit.
    {"memory-min-plus", kMin + 4 * 12345, {1, 0, 1, 75, 100, 60, 0, 1}, Input::NoiseBursts, 1000, {}, 0x71E53454CF413BABull},
    {"memory-4mib", 4 << 20, {1, 0, 2, 100, 100, 60, 0, 1}, Input::Impulses, 1000, {}, 0xA2364B6409702266ull},
    // On with trail; switched off mid-tail (the trail rings out), then fully off.
    {"trail-then-off", kMin, {1, 0, 0, 95, 100, 70, 0, 1}, Input::NoiseBursts, 1500,
     {{700, {HostAction::Param, 0, 0}}, {1200, {HostAction::Param, 7, 0}}}, 0xBE617F85FB6CF552ull},
    // Off without trail mid-tail: the mute cuts the tail; then on again.
    {"off-mid-tail-and-on", kMin, {1, 0, 1, 80, 100, 60, 0, 0}, Input::FullScaleNoise, 1500,
     {{700, {HostAction::Param, 0, 0}}, {900, {HostAction::Param, 0, 1}}}, 0x28078727ECC2BD49ull},
    // Starts off, switched on; Mode and Dwell changed while the tail sounds.
    {"mode-dwell-mid-tail", kMin, {0, 0, 0, 40, 90, 60, 0, 1}, Input::NoiseBursts, 1500,
     {{50, {HostAction::Param, 0, 1}}, {700, {HostAction::Param, 2, 2}}, {900, {HostAction::Param, 3, 100}},
      {1100, {HostAction::Param, 2, 1}}, {1300, {HostAction::Param, 3, 0}}},
     0x80B9B5BD413CF076ull},
    // The host's mute and busy flags while Dwell and Gain change.
    {"mute-and-busy", kMin, {1, 0, 2, 70, 60, 60, 0, 1}, Input::NoiseBursts, 1500,
     {{650, {HostAction::HostBusy, 0, 1}}, {660, {HostAction::Param, 3, 10}}, {700, {HostAction::HostBusy, 0, 0}},
      {750, {HostAction::InstanceBusy, 0, 1}}, {760, {HostAction::Param, 4, 100}}, {800, {HostAction::InstanceBusy, 0, 0}},
      {900, {HostAction::Mute, 0, 0}}, {1000, {HostAction::Param, 3, 90}}},
     0xD9E9E8B98FBB21C0ull},
};
// clang-format on

struct Rendered {
    uint64_t hash;
    bool finite;
};

Rendered render(const Scenario& s) {
    spindrift::Module module(SPINDRIFT_MODULE_PATH);
    spindrift::Instance instance(module, spindrift::InstanceOptions{s.delayBytes, 1.0f});
    instance.start(s.start);
    spindrift_test::InputSource source(20261221);
    Fnv1a hash;
    bool finite = true;
    std::array<float, spindrift_test::kInputSamples> block;
    size_t next = 0;
    for (int b = 0; b < s.blocks; ++b) {
        for (; next < s.events.size() && s.events[next].block == b; ++next)
            apply(instance, s.events[next].action);
        source.fill(s.input, b, block.data());
        instance.process(block.data());
        for (float v : block) {
            hash.add(std::bit_cast<uint32_t>(v));
            finite &= std::isfinite(v);
        }
    }
    return {hash.value(), finite};
}

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class ScenarioGolden : public testing::TestWithParam<Scenario> {};

TEST_P(ScenarioGolden, RendersItsRecordedBits) {
    const Scenario& s = GetParam();
    const Rendered r = render(s);
    EXPECT_TRUE(r.finite);
    char got[32];
    std::snprintf(got, sizeof got, "0x%016llX", static_cast<unsigned long long>(r.hash));
    EXPECT_EQ(r.hash, s.golden) << s.name << " rendered " << got;
}

INSTANTIATE_TEST_SUITE_P(Runs, ScenarioGolden, testing::ValuesIn(kScenarios),
                         spindrift::test::CaseName{});

}  // namespace
