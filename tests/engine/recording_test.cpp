// Call recording: every service call with its arguments in an exact form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe.h"

namespace {

using probe::Instance;
using probe::Probe;
using spindrift::ServiceCall;

std::vector<std::string> strings(const std::vector<ServiceCall>& calls) {
    std::vector<std::string> out;
    for (const ServiceCall& c : calls) out.push_back(c.str());
    return out;
}

// The routine that every_service posts, held at file scope because a plain function has no other
// way to receive it. Each test sets it before the call.
FxRoutine g_routine;

// The order matters: the first nine calls are compared as one list, and the tests reach copyMem at
// index 9 and fillMem at index 10. A call added here also changes the expected counts of 11 and
// 10.
void every_service(FxInstance* i, FxHost* h) {
    FxSlot* s = i->paramBlock->slot;
    h->rampTo(&s[param::monoBlend].f, 0, 0.74f, 768.0f);
    h->rampRate(&s[param::gainTrim].f, 0, -1.0f, 0.5f);
    h->rampTick(3);
    h->getParam(i->instanceId, fxparam::kDwell);
    h->mapCurve(151, 0, 100, 1.5f, 0.0f);
    h->power(2.0f, 3.0f);
    h->hostBusy();
    h->instanceBusy(i->instanceId);
    h->postDelayed(g_routine, 510, i->instanceId);
    h->copyMem(&s[param::arenaInGain], &s[param::inputEqA], 8);
    h->fillMem(&s[param::tapGain], 0, 4);
}

class Recording : public ::testing::Test {
protected:
    spindrift::Module real{SPINDRIFT_MODULE_PATH};
    Probe p;
    Instance inst{p.module};
};

std::string slot(int n) { return "slot " + std::to_string(n); }

TEST_F(Recording, RecordsEveryServiceCallInAnExactReadableForm) {
    g_routine = real.fn<FxRoutine>("Fx_REV_PerticleR_tapmuteOpen");
    inst.recordCalls(true);
    inst.call(every_service);
    const std::string id = std::to_string(inst.id());
    const std::vector<ServiceCall>& calls = inst.calls();
    ASSERT_EQ(calls.size(), 11u);
    const std::vector<std::string> all = strings(calls);
    // Floats are written as their bits so that no rounding hides a difference: 768 is 0x44400000,
    // and 2 to the power 3 gives 8, 0x41000000.
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 9),
              (std::vector<std::string>{
                  "rampTo(" + slot(param::monoBlend) + ", 0, 0x3F3D70A4, 0x44400000)",
                  "rampRate(" + slot(param::gainTrim) + ", 0, 0xBF800000, 0x3F000000)",
                  "rampTick(3)",
                  "getParam(" + id + ", 3) -> 75",
                  "mapCurve(151, 0, 100, 0x3FC00000, 0x00000000) -> 0x3F800000",
                  "power(0x40000000, 0x40400000) -> 0x41000000",
                  "hostBusy() -> 0",
                  "instanceBusy(" + id + ") -> 0",
                  "postDelayed(Fx_REV_PerticleR_tapmuteOpen, 510, " + id + ")",
              }));
    // Memory services: the destination as a slot, the rest as given.
    const ServiceCall& copy = calls[9];
    EXPECT_EQ(copy.slot, param::arenaInGain);
    // The source is kept as a raw pointer. Its address is not known in advance, so the text is
    // compared only up to "0x" and the pointer is checked here.
    EXPECT_EQ(copy.ptrs.at(1), &inst.params()->slot[param::inputEqA]);
    EXPECT_EQ(copy.ints, std::vector<int64_t>{8});
    EXPECT_EQ(all[9].rfind("copyMem(" + slot(param::arenaInGain) + ", 0x", 0), 0u) << all[9];
    EXPECT_EQ(all[10], "fillMem(" + slot(param::tapGain) + ", 0, 4)");
}

TEST_F(Recording, TicksCanBeLeftOutOrFilteredAndNothingIsRecordedWhenOff) {
    g_routine = real.fn<FxRoutine>("Fx_REV_PerticleR_tapmuteOpen");
    // Recording has not been switched on yet, so eleven service calls must leave no record.
    inst.call(every_service);
    EXPECT_TRUE(inst.calls().empty());

    inst.recordCalls(true, false);
    inst.call(every_service);
    // A copy, because the record is cleared below while this one is still needed for the final
    // comparison.
    const std::vector<ServiceCall> noTicks = inst.calls();
    // Eleven calls less the single rampTick.
    EXPECT_EQ(noTicks.size(), 10u);
    for (const ServiceCall& c : noTicks) EXPECT_NE(c.name, "rampTick");

    inst.clearCalls();
    inst.recordCalls(true);
    inst.call(every_service);
    EXPECT_EQ(inst.calls().size(), 11u);
    // Filtering a full record afterwards must equal leaving the ticks out while recording. The
    // same instance serves both runs, so its id and the copyMem source address agree too.
    EXPECT_EQ(strings(spindrift::without_ticks(inst.calls())), strings(noTicks));
}

}  // namespace
