// Parameter changes over time, read from an automation file: one change per
// line, "TIME PARAM VALUE", applied at the block boundary nearest TIME.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "engine.h"

namespace spindrift::render {

enum class Action { setParam, mute, fader };

struct AutomationEvent {
    int64_t block = 0;   // applied before this 64-frame block is processed
    int line = 0;        // where it stands in its file
    double seconds = 0;  // as written
    Action action = Action::setParam;
    int param = -1;      // descriptor index, for setParam
    int value = 0;       // for setParam
    float fader = 0.0f;  // for fader
};

// The block whose start lies nearest to a time in seconds, for blocks of
// 64 frames at `rate` (the module's unless it runs at the source's); halfway
// goes later.
int64_t block_at(double seconds, int rate = kSampleRate);

// The events in order of their blocks, those of one block in their order.
std::vector<AutomationEvent> in_block_order(std::vector<AutomationEvent> events);

// Events in order of their blocks, changes at one block in file order.
// Throws Failure(Exit::usage) with "NAME:LINE: ..." for the first bad line.
std::vector<AutomationEvent> parse_automation(std::istream& in, const std::string& name);
std::vector<AutomationEvent> load_automation(const std::string& path);

}  // namespace spindrift::render
