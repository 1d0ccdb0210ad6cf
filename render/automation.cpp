/*
 * Reads an automation stream line by line: each line loses its comment, is split into words and
 * becomes one event, and the events are finally sorted by block. The first bad line ends the parse
 * with a Failure, so a caller gets the whole list or nothing.
 */
#include "automation.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "engine.h"
#include "failure.h"
#include "params.h"

namespace spindrift::render {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Carries the line's position into parse_line, which calls it as fail(...). Being [[noreturn]], it
// lets the code after a failed check use the parsed value directly.
class LineError {
public:
    LineError(const std::string& name, int line)
        : where_(name + ":" + std::to_string(line) + ": ") {}
    [[noreturn]] void operator()(const std::string& message) const {
        throw Failure(Exit::usage, where_ + message);
    }

private:
    std::string where_;
};

std::vector<std::string> fields_of(const std::string& line) {
    // Without a '#', find() gives npos and the whole line is kept. Blank and comment-only lines
    // yield no fields, and a trailing carriage return counts as white space.
    std::istringstream words(line.substr(0, line.find('#')));
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    return fields;
}

AutomationEvent parse_line(const std::vector<std::string>& fields, const LineError& fail) {
    AutomationEvent event;
    if (fields.size() < 2) fail("expected \"TIME PARAM VALUE\"");
    auto seconds = parse_seconds(fields[0]);
    if (!seconds) {
        fail("time '" + fields[0] + "' is not a number of seconds from 0 to 1e6");
    }
    event.seconds = *seconds;
    event.block = block_at(*seconds);

    const std::string& name = fields[1];
    // mute and fader are matched before the parameter table, so they take precedence over a
    // descriptor of the same name.
    if (name == "mute") {
        if (fields.size() != 2) fail("mute takes no value");
        event.action = Action::mute;
        return event;
    }
    if (fields.size() != 3) fail("expected \"TIME PARAM VALUE\"");
    const std::string& text = fields[2];
    if (name == "fader") {
        auto level = parse_level(text);
        if (!level) fail("fader takes a number of 0 or more, not '" + text + "'");
        event.action = Action::fader;
        event.fader = *level;
        return event;
    }
    const ParamDef* def = find_param(name);
    if (def == nullptr) {
        fail("unknown parameter '" + name + "' (" + param_names() + ", mute, fader)");
    }
    auto value = parse_param_value(*def, text);
    if (!value) fail(name + " takes " + value_syntax(*def) + ", not '" + text + "'");
    event.param = def->param;
    event.value = *value;
    return event;
}

}  // namespace

// seconds is a double, so nothing is truncated before the rounding: at 48000 Hz, 0.001 s is 48
// frames or 0.75 of a block, giving block 1. llround() takes halves away from zero, which is later
// for times from 0 up.
int64_t block_at(double seconds, int rate) { return std::llround(seconds * rate / kBlockFrames); }

std::vector<AutomationEvent> in_block_order(std::vector<AutomationEvent> events) {
    // The sort must be stable: block is the only key, and an ordinary sort could swap two changes
    // to one parameter at the same block.
    std::stable_sort(
        events.begin(), events.end(),
        [](const AutomationEvent& a, const AutomationEvent& b) { return a.block < b.block; });
    return events;
}

std::vector<AutomationEvent> parse_automation(std::istream& in, const std::string& name) {
    std::vector<AutomationEvent> events;
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before empty lines are skipped, so error messages match the line numbers an
        // editor shows.
        ++lineNumber;
        // Editors that save UTF-8 may start the file with a byte-order mark.
        if (lineNumber == 1 && line.starts_with(kByteOrderMark))
            line.erase(0, kByteOrderMark.size());
        std::vector<std::string> fields = fields_of(line);
        if (fields.empty()) continue;
        AutomationEvent event = parse_line(fields, LineError(name, lineNumber));
        event.line = lineNumber;
        events.push_back(event);
    }
    // getline() ends the loop on a read error just as at the end of the file; without this check a
    // partly read file would pass as complete.
    if (in.bad()) throw Failure(Exit::usage, name + ": read error");
    return in_block_order(std::move(events));
}

std::vector<AutomationEvent> load_automation(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw Failure(Exit::usage, path + ": cannot open the automation file");
    return parse_automation(in, path);
}

}  // namespace spindrift::render
