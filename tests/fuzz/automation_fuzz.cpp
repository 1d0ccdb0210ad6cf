// The automation file parser on arbitrary text. A bad line is a usage
// Failure naming the file and line; what it accepts must be what the file
// format promises: events in block order (file order within a block), each
// at the block nearest its time, values the parser itself accepts.
#include <cmath>
#include <sstream>
#include <string>

#include "automation.h"
#include "failure.h"
#include "fuzz_target.h"
#include "params.h"

namespace {

using namespace spindrift::render;
using spindrift::fuzz::require;

constexpr const char* kName = "fuzzed.auto";

// A user parameter's value within its descriptor's range.
bool is_param_value(int param, int value) {
    for (const ParamDef& def : kParams) {
        if (def.param == param) return value >= 0 && value <= fxparam::kRanges[param].maxValue;
    }
    return false;
}

void check(const AutomationEvent& event) {
    require(event.seconds >= 0.0 && event.seconds <= kLatestSeconds, "times lie in 0..1e6 s");
    require(event.block == block_at(event.seconds),
            "an event stands at the block nearest its time");
    switch (event.action) {
        case Action::setParam:
            require(is_param_value(event.param, event.value), "a parameter value is valid");
            break;
        case Action::fader:
            require(std::isfinite(event.fader) && event.fader >= 0.0f,
                    "a fader level is 0 or more");
            break;
        case Action::mute:
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const std::vector<AutomationEvent> events = parse_automation(in, kName);
        for (size_t i = 0; i < events.size(); ++i) {
            check(events[i]);
            if (i == 0) continue;
            const AutomationEvent& before = events[i - 1];
            require(before.block < events[i].block ||
                        (before.block == events[i].block && before.line < events[i].line),
                    "events run in block order, file order within a block");
        }
    } catch (const Failure& failure) {
        require(failure.code() == Exit::usage, "a bad automation file is a usage error");
        require(std::string(failure.what()).starts_with(std::string(kName) + ":"),
                "the error names the file");
    }
    return 0;
}
