// What the engine refuses to load or to create, and what it accepts.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "engine/engine.h"

namespace {

using spindrift::EngineError;
using spindrift::Instance;
using spindrift::InstanceOptions;
using spindrift::Module;
using spindrift::ModuleError;

std::string text_file() {
    const std::string path = std::string(SPINDRIFT_BINARY_DIR) + "/tests/engine/not_a_module.txt";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the path is used. It contains the entry point's name, which alone must not make it a
    // module.
    std::ofstream(path) << "GetFxPackage\n";
    return path;
}

// Gives the message of the refusal. A module that loads gives a text without path or reason, so
// the caller's checks fail. Only ModuleError is caught; another exception escapes and fails the
// test.
std::string refusal(const std::string& path) {
    try {
        Module m(path);
    } catch (const ModuleError& e) {
        return e.what();
    }
    return "";
}

struct RefusalCase {
    std::string path;
    std::string because;
};

TEST(Loading, RefusesWhatIsNotAModuleNamingTheFileAndTheReason) {
    // In the order a load can fail: the file can't be opened as a library, it lacks the entry
    // point, or the package it reports is unusable.
    const RefusalCase cases[] = {
        {text_file(), "cannot load module"},
        {std::string(SPINDRIFT_BINARY_DIR) + "/no/such/module.so", "cannot load module"},
        {NO_PACKAGE_PATH, "no GetFxPackage"},
        {PROBE_SEVEN_PATH, "reports 7 parameters, not 8"},
        {PROBE_NO_PROCESS_PATH, "no process routine"},
        {PROBE_NO_INIT_PATH, "no initialiser"},
    };
    for (const RefusalCase& c : cases) {
        const std::string why = refusal(c.path);
        EXPECT_NE(why.find(c.path), std::string::npos) << why;
        EXPECT_NE(why.find(c.because), std::string::npos) << why;
    }
}

TEST(Loading, TheRealModuleAndTheProbeLoad) {
    // The probe has to pass the same checks as the real module, since other engine tests run on
    // it.
    for (const char* path : {SPINDRIFT_MODULE_PATH, PROBE_PATH}) {
        Module m(path);
        EXPECT_EQ(m.package().paramCount, 8u);
        EXPECT_NE(m.desc(fxparam::kEntry).processRoutine, nullptr);
    }
}

TEST(Loading, RefusesADelayMemoryBelowTheMinimumOrNotOfWholeWords) {
    Module m(SPINDRIFT_MODULE_PATH);
    // 698964 is the smallest size accepted. 698960 is one 4-byte word short of it, 698965 and
    // 698966 are large enough but not multiples of 4, and 2^31 is one more than an int32_t size
    // can hold.
    for (const size_t bytes :
         {size_t{0}, size_t{698960}, size_t{698966}, size_t{698965}, size_t{1} << 31}) {
        InstanceOptions o;
        o.delayMemoryBytes = bytes;
        // Construction and init() are both inside the check, so the refusal may come from either.
        EXPECT_THROW(Instance(m, o).init(), ModuleError) << bytes;
    }
}

TEST(Loading, GivesTheDelayMemoryItsTrueSizeInTheDescriptor) {
    Module m(SPINDRIFT_MODULE_PATH);
    // The minimum, one word above it, and a size well beyond.
    for (const size_t bytes : {size_t{698964}, size_t{698968}, size_t{1} << 20}) {
        InstanceOptions o;
        o.delayMemoryBytes = bytes;
        Instance inst(m, o);
        const FxDelayMemory* d = inst.record()->delayMemory;
        EXPECT_EQ(inst.delaySize(), bytes);
        EXPECT_EQ(d->base, inst.delayBase());
        // end points one past the last byte, so end - base is the size.
        EXPECT_EQ(d->end, d->base + bytes);
        EXPECT_EQ(d->size, static_cast<int32_t>(bytes));
    }
}

struct MisuseCase {
    const char* call;
    int number;  // the index or slot refused
    std::function<void(Instance&)> misuse;
};

// Parameters run from 0 to 7, parameter slots from 0 to 191 and state slots from 0 to 189. The
// cases try the first number past the end, -1, or one far outside.
TEST(Loading, RefusesAnIndexOrSlotOutOfRangeNamingTheCallTheInstanceAndTheModule) {
    const MisuseCase cases[] = {
        {"setParam", 8, [](Instance& i) { i.setParam(8, 0); }},
        {"param", -1, [](Instance& i) { i.param(-1); }},
        {"setParamQuietly", 99, [](Instance& i) { i.setParamQuietly(99, 0); }},
        {"callEdit", 8, [](Instance& i) { i.callEdit(8); }},
        {"gliding", 192, [](Instance& i) { i.gliding(192); }},
        {"glideTarget", -1, [](Instance& i) { i.glideTarget(-1); }},
        {"slotF", 192, [](Instance& i) { i.slotF(192); }},
        {"slotI", -1, [](Instance& i) { i.slotI(-1); }},
        {"slotBits", 192, [](Instance& i) { i.slotBits(192); }},
        {"stateF", 190, [](Instance& i) { i.stateF(190); }},
        {"stateI", -1, [](Instance& i) { i.stateI(-1); }},
    };
    Module m(PROBE_PATH);
    // init() is not called here, so the range checks must work on an instance that has only been
    // constructed.
    Instance inst(m);
    for (const MisuseCase& c : cases) {
        SCOPED_TRACE(c.call);
        try {
            c.misuse(inst);
            // Doesn't end the test, so the remaining calls are still tried after one that wasn't
            // refused.
            ADD_FAILURE() << "not refused";
        } catch (const EngineError& e) {
            const std::string why = e.what();
            // The spaces around the number keep 8 from being found inside a longer number such as
            // 18.
            for (const std::string& part :
                 {std::string(c.call) + ": ", " " + std::to_string(c.number) + " ",
                  "instance " + std::to_string(inst.id()), std::string(PROBE_PATH)}) {
                EXPECT_NE(why.find(part), std::string::npos) << why << "\nlacks: " << part;
            }
        }
    }
}

TEST(Loading, GivesEveryInstanceItsOwnIdAsTheRecordsFirstField) {
    Module m(PROBE_PATH);
    Instance a(m), b(m);
    // Both instances come from one module, so the id has to tell instances apart, not modules.
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a.record()->instanceId, a.id());
    EXPECT_EQ(b.record()->instanceId, b.id());
    // The record must point to the very blocks that the accessors return; otherwise a test would
    // read or write memory the module doesn't use.
    EXPECT_EQ(a.record()->paramBlock, a.params());
    EXPECT_EQ(a.record()->stateBlock, a.state());
    EXPECT_EQ(a.host()->audioBuffer, a.audioBuffer());
}

}  // namespace
