// The command-line parser on arbitrary words (the input split at zero
// bytes). A bad command line is a usage Failure; what it accepts lies within
// the ranges the help text gives.
#include <cmath>
#include <string>
#include <vector>

#include "failure.h"
#include "fuzz_target.h"
#include "options.h"
#include "params.h"

namespace {

using namespace spindrift::render;
using spindrift::fuzz::require;

// More words than any real command line needs, to keep inputs small.
constexpr size_t kMaxWords = 64;

std::vector<std::string> words_of(const uint8_t* data, size_t size) {
    std::vector<std::string> words(1);
    for (size_t i = 0; i < size && words.size() <= kMaxWords; ++i) {
        if (data[i] == 0) {
            words.emplace_back();
        } else {
            words.back() += char(data[i]);
        }
    }
    return words;
}

void check(const Options& options) {
    for (const ParamDef& def : kParams) {
        const auto& value = options.params[size_t(def.param)];
        if (value) {
            require(*value >= 0 && *value <= fxparam::kRanges[def.param].maxValue,
                    "a parameter value lies in its descriptor's range");
        }
    }
    require(std::isfinite(options.fader) && options.fader >= 0.0f, "the fader is 0 or more");
    if (const auto& tail = options.tailSeconds) {
        require(*tail >= 0.0 && *tail <= kLatestSeconds, "the tail lies in 0..1e6 s");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = words_of(data, size);
    std::vector<const char*> argv = {"spindrift"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    try {
        check(parse_command_line(int(argv.size()), argv.data()));
    } catch (const Failure& failure) {
        require(failure.code() == Exit::usage, "a bad command line is a usage error");
    }
    return 0;
}
