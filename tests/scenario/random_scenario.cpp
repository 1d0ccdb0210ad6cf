#include "random_scenario.h"

#include "fx_instance.h"
#include "fx_package.h"

namespace spindrift_test {

void apply(spindrift::Instance& instance, const HostAction& a) {
    switch (a.kind) {
        case HostAction::Param:
            instance.setParam(a.index, a.value);
            break;
        case HostAction::Mute:
            instance.mute();
            break;
        case HostAction::HostBusy:
            instance.setHostBusy(a.value != 0);
            break;
        case HostAction::InstanceBusy:
            instance.setInstanceBusy(a.value != 0);
            break;
        case HostAction::Fader:
            instance.setOutputFader(a.fader);
            break;
    }
}

std::array<int32_t, 8> max_values(const spindrift::Module& module) {
    std::array<int32_t, 8> m{};
    for (int i = 0; i < 8; ++i) m[static_cast<size_t>(i)] = module.desc(i).maxValue;
    return m;
}

RandomScenario::RandomScenario(uint32_t seed, const std::array<int32_t, 8>& maxValues)
    : max_(maxValues), rng_(seed), source_(seed ^ 0x5EED5EEDu) {}

// A quarter of the draws at an end of the range, where tables are read at
// their last entries and gains are at 0 or full.
int32_t RandomScenario::value_for(int index) {
    const int32_t max = max_[static_cast<size_t>(index)];
    if (rng_.below(4) == 0) return rng_.below(2) ? max : 0;
    return static_cast<int32_t>(rng_.below(static_cast<uint32_t>(max) + 1));
}

Session RandomScenario::next_session() {
    Session s{};
    // Half the sessions at the minimum, the others up to a mebibyte beyond it.
    s.delayBytes = kDelayMemoryMinBytes;
    if (rng_.below(2)) s.delayBytes += 4 * size_t{rng_.below(1u << 18)};
    for (int i = 0; i < 8; ++i)
        s.start[static_cast<size_t>(i)] = i == fxparam::kEntry ? 0 : value_for(i);
    s.blocks = 2000 + rng_.below(28000);
    block_ = 0;
    input_ = static_cast<Input>(rng_.below(kInputKinds));
    return s;
}

void RandomScenario::next_block(std::vector<HostAction>& actions, float* input) {
    // The switching takes 585 blocks to come to rest, so a change every 24
    // blocks on average catches edits at every stage of it and mid-tail.
    constexpr int kParams[] = {fxparam::kOnOff,  fxparam::kMode, fxparam::kDwell, fxparam::kGain,
                               fxparam::kWetMix, fxparam::kMono, fxparam::kTrail};
    constexpr float kFaders[] = {0.0f, 0.5f, 1.0f, 1.5f};
    actions.clear();
    if (rng_.below(24) == 0) {
        const int index = kParams[rng_.below(7)];
        actions.push_back({HostAction::Param, index, value_for(index)});
    }
    if (rng_.below(400) == 0) actions.push_back({HostAction::Mute});
    if (rng_.below(300) == 0)
        actions.push_back({HostAction::HostBusy, 0, static_cast<int32_t>(rng_.below(2))});
    if (rng_.below(300) == 0)
        actions.push_back({HostAction::InstanceBusy, 0, static_cast<int32_t>(rng_.below(2))});
    if (rng_.below(1000) == 0) actions.push_back({HostAction::Fader, 0, 0, kFaders[rng_.below(4)]});
    if (rng_.below(150) == 0) input_ = static_cast<Input>(rng_.below(kInputKinds));
    source_.fill(input_, block_++, input);
}

}  // namespace spindrift_test
