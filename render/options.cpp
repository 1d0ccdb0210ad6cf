/*
 * Turns argv into an Options value and composes the help text from the parameter and preset
 * tables. parse_command_line reads the command word through ArgReader, hands dash words to
 * apply_option and collects the rest, which assign_files turns into input and output once the
 * options are known. Options are applied in the order given, so a later one overwrites an earlier
 * one that sets the same field. Bad input leaves through usage_error as a Failure, and no partly
 * filled Options reaches the caller.
 */
#include "options.h"

#include <array>
#include <sstream>
#include <string_view>
#include <vector>

#include "engine.h"
#include "failure.h"
#include "params.h"
#include "presets.h"

namespace spindrift::render {

namespace {

// What the tool renders when --effect is not given: the module's own default
// (Off) would pass the input through dry.
constexpr int kEffectOnForRendering = 1;

// Being noreturn lets a function such as parse_format end on this call without a return value, and
// lets callers dereference a checked result right after the test.
[[noreturn]] void usage_error(const std::string& message) {
    throw Failure(Exit::usage, message + " (see spindrift --help)");
}

// Output sample formats by --format and --bits word.
struct FormatWord {
    const char* format;
    const char* bits;
    SampleFormat sample;
};
// Each row ties both spellings to one format, so --format s24 and --bits 24 end in the same value.
// sample_format_word reads the same table backwards.
constexpr std::array<FormatWord, 3> kFormatWords = {{
    {"f32", "32", SampleFormat::f32},
    {"s24", "24", SampleFormat::s24},
    {"s16", "16", SampleFormat::s16},
}};

// --format (byBits false) or --bits.
SampleFormat parse_format(std::string_view text, bool byBits) {
    // Collects the words tried so far. When the loop ends without a match it holds the full list
    // of choices, which the message needs.
    std::vector<std::string> words;
    for (const FormatWord& w : kFormatWords) {
        words.emplace_back(byBits ? w.bits : w.format);
        if (text == words.back()) return w.sample;
    }
    usage_error(std::string(byBits ? "--bits" : "--format") + " takes " + one_of(words) +
                ", not '" + std::string(text) + "'");
}

}  // namespace

// Looks the format up in kFormatWords and gives its --format spelling. A SampleFormat without a
// row there would come back as an empty string, so a new enumerator needs a row too.
std::string sample_format_word(SampleFormat sample) {
    for (const FormatWord& w : kFormatWords) {
        if (w.sample == sample) return w.format;
    }
    return {};
}

namespace {

float parse_fader(std::string_view text) {
    auto level = parse_level(text);
    // The test is for an empty result, not for zero, so a parsed level of 0 is returned as a valid
    // fader.
    if (!level) usage_error("--fader takes a number of 0 or more, not '" + std::string(text) + "'");
    return *level;
}

double parse_tail(std::string_view text) {
    auto seconds = parse_seconds(text);
    if (!seconds)
        usage_error("--tail takes seconds from 0 to 1e6, not '" + std::string(text) + "'");
    return *seconds;
}

// --normalize's peak level when none is given: full scale.
constexpr double kNormalizeDbfs = 0.0;

// The preset's values, as if given as options at its place.
void apply_preset(Options& options, std::string_view name) {
    // A null result means the name is unknown; the accepted names are then gathered from kPresets,
    // so a new preset shows up in the message by itself.
    const Preset* preset = find_preset(name);
    if (preset == nullptr) {
        std::vector<std::string> names;
        for (const Preset& p : kPresets) names.emplace_back(p.name);
        usage_error("--preset takes " + one_of(names) + ", not '" + std::string(name) + "'");
    }
    // Only the parameters the preset lists are written; the others keep what earlier options gave
    // them. These are the same slots that single parameter options write, so an option before the
    // preset can be overwritten and one after it wins.
    for (const PresetValue& v : preset->values) options.params[size_t(v.param)] = v.value;
}

// Walks argv; an option's value is the next word or follows '='.
class ArgReader {
public:
    // Skips argv[0], so argc must be at least 1. The views point into argv's own strings, which
    // must outlive the reader and the views it hands out.
    ArgReader(int argc, const char* const* argv) : args_(argv + 1, argv + argc) {}
    bool done() const { return next_ >= args_.size(); }
    // Does not check for the end; the caller must have seen done() return false, as value() and
    // the main loop do.
    std::string_view word() { return args_[next_++]; }
    // The next word, taken only when it passes `accepts`.
    template <typename Parse>
    auto word_if(Parse accepts) -> decltype(accepts(std::string_view())) {
        // The return type is that of `accepts`, which therefore has to be an optional. At the end
        // of the words the result is empty, just as for a refused word.
        if (done()) return std::nullopt;
        auto parsed = accepts(args_[next_]);
        // Advances only after the word was accepted, so a refused one is still there for the main
        // loop to read as a file or an option.
        if (parsed) ++next_;
        return parsed;
    }
    std::string_view value(std::string_view option) {
        if (done()) usage_error(std::string(option) + " needs a value");
        return word();
    }

private:
    std::vector<std::string_view> args_;
    size_t next_ = 0;
};

void apply_option(Options& options, std::string_view option, ArgReader& args) {
    // Holds the part after the first '=', so "--plot=a=b.png" splits into "--plot" and "a=b.png".
    // An empty part, as in "--type=", still counts as a value and keeps the next word from being
    // taken.
    std::optional<std::string_view> inlineValue;
    if (auto eq = option.find('='); eq != std::string_view::npos) {
        inlineValue = option.substr(eq + 1);
        option = option.substr(0, eq);
    }
    // Called only in the branches that need a value, because without an inline value it consumes
    // the next word. It sees `option` after the cut at '=', so messages name the bare option.
    auto value = [&] { return inlineValue ? *inlineValue : args.value(option); };

    if (option == "-q" || option == "--quiet") {
        options.quiet = true;
    } else if (option == "-h" || option == "--help") {
        // Parsing goes on after this, so a later unknown option still fails, and a later --version
        // replaces the command. What is skipped is the check of the files.
        options.command = Command::help;
    } else if (option == "--version") {
        options.command = Command::version;
    } else if (option == "--format") {
        options.format = parse_format(value(), false);
    } else if (option == "--bits") {
        // Writes the same field as --format, so of the two the later one on the command line
        // counts.
        options.format = parse_format(value(), true);
    } else if (option == "--type") {
        options.outputType = value();
    } else if (option == "--fader") {
        options.fader = parse_fader(value());
    } else if (option == "--tail") {
        options.tailSeconds = parse_tail(value());
    } else if (option == "--normalize") {
        // The level is optional: a following word that is no level is left alone.
        std::optional<double> level =
            inlineValue ? parse_peak_level(*inlineValue) : args.word_if(parse_peak_level);
        // Only an inline value can be an error here. A separate word that is no level may be OUT
        // or the next option, and it stays unread.
        if (inlineValue && !level) {
            usage_error("--normalize takes a peak level in dBFS of 0 or less, not '" +
                        std::string(*inlineValue) + "'");
        }
        // A bare --normalize stores 0.0 rather than leaving the field empty, because an empty
        // field means that no normalizing was asked for.
        options.normalizeDbfs = level.value_or(kNormalizeDbfs);
    } else if (option == "--preset") {
        apply_preset(options, value());
    } else if (option == "--demo") {
        options.demo = true;
    } else if (option == "--from-switch-on") {
        options.fromSwitchOn = true;
    } else if (option == "--automation") {
        options.automationFile = value();
    } else if (option == "--module") {
        options.modulePath = value();
    } else if (option == "--plot") {
        options.plotFile = value();
    } else if (const ParamDef* def =
                   option.starts_with("--") ? find_param(option.substr(2)) : nullptr;
               def != nullptr) {
        // Kept in a variable because value() may advance the reader: a second call for the message
        // would take a different word. The starts_with test before it also guards substr(2), which
        // throws on a text shorter than two characters.
        std::string_view text = value();
        auto parsed = parse_param_value(*def, text);
        if (!parsed) {
            usage_error(std::string(option) + " takes " + value_syntax(*def) + ", not '" +
                        std::string(text) + "'");
        }
        // The descriptor's index is the slot in params, so an option and a preset that set the
        // same parameter meet in one place.
        options.params[def->param] = *parsed;
    } else {
        usage_error("unknown option '" + std::string(option) + "'");
    }
}

// One help entry: the option's words, then from kHelpColumn on what it
// does, in words wrapped at kHelpWidth.
std::string help_entry(const std::string& option, const std::string& text) {
    constexpr size_t kHelpColumn = 25;
    constexpr size_t kHelpWidth = 79;
    // `column` tracks the width of the current line in bytes, starting with the two-space indent
    // and the option's words.
    std::string out = "  " + option;
    size_t column = out.size();
    const auto next_line = [&] {
        out += "\n" + std::string(kHelpColumn, ' ');
        column = kHelpColumn;
    };
    // Keeps at least two spaces between option and text. An option of 21 characters ends at column
    // 23 and is padded to 25; one of 22 ends at 24, and its text starts on the next line.
    if (column + 1 >= kHelpColumn) {
        next_line();
    } else {
        out += std::string(kHelpColumn - column, ' ');
        column = kHelpColumn;
    }
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        // Counts the joining space: from column 70 a word of 8 ends at 79 and stays, one of 9
        // would reach 80 and wraps. The first word of a line is not wrapped, so an overlong word
        // overruns instead of producing blank lines.
        if (column > kHelpColumn && column + 1 + word.size() > kHelpWidth) next_line();
        if (column > kHelpColumn) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out + "\n";
}

// The parameters' entries, their ranges and defaults from the descriptors.
std::string parameter_help() {
    // Ranges and defaults are read from the tables at run time, so a changed descriptor changes
    // the help with it.
    std::string help;
    for (const ParamDef& def : kParams) {
        std::string text = def.about;
        if (def.kind == ValueKind::percent)
            text += " 0.." + std::to_string(fxparam::kRanges[def.param].maxValue);
        // This one parameter has two defaults to show: the value parse_command_line fills in, and
        // the module's own.
        if (def.param == fxparam::kOnOff) {
            text += " (default " + value_text(def, kEffectOnForRendering) +
                    ": the module's own default, " + value_text(def, module_default(def)) +
                    ", would render the input dry)";
        } else {
            text += " (default " + value_text(def, module_default(def)) + ")";
        }
        help += help_entry("--" + std::string(def.name) + " " + value_choices(def), text);
    }
    return help;
}

// Checks the number of files against the command and stores them. The --demo flag changes what is
// expected, so this must run after the last option has been read.
void assign_files(Options& options, const std::vector<std::string>& files) {
    switch (options.command) {
        case Command::render:
            if (options.demo) {
                if (files.empty()) usage_error("render --demo needs OUT");
                if (files.size() > 1)
                    usage_error("render --demo takes OUT alone, not also '" + files[0] + "'");
                // `input` stays empty, which is how Options marks the demo.
                options.output = files[0];
            } else if (files.size() == 2) {
                options.input = files[0];
                options.output = files[1];
            } else if (files.size() == 1) {
                // Never taken as OUT: it is most likely the recording to render.
                usage_error("render needs IN and OUT; '" + files[0] +
                            "' alone is not taken as OUT (the built-in demo: render --demo OUT)");
            } else {
                usage_error("render takes IN OUT");
            }
            break;
        case Command::ir:
            // Tested before the number of files, so that the message points at the misplaced
            // option and not at a file count.
            if (options.demo) usage_error("--demo belongs to render");
            if (files.size() != 1) usage_error("ir takes OUT");
            options.output = files[0];
            break;
        // parse_command_line returns before calling this for these two; the cases keep the switch
        // complete over Command.
        case Command::help:
        case Command::version:
            break;
    }
}

}  // namespace

Options parse_command_line(int argc, const char* const* argv) {
    Options options;
    ArgReader args(argc, argv);
    if (args.done()) usage_error("no command given");

    // The command has to be the first word: in "spindrift -q render" the "-q" is refused as an
    // unknown command.
    std::string_view command = args.word();
    if (command == "render") {
        options.command = Command::render;
    } else if (command == "ir") {
        options.command = Command::ir;
    } else if (command == "-h" || command == "--help" || command == "help") {
        // A fresh Options already has Command::help, so nothing needs setting. Words after the
        // command are not looked at, unlike after a --help that follows render or ir.
        return options;
    } else if (command == "--version") {
        options.command = Command::version;
        return options;
    } else {
        usage_error("unknown command '" + std::string(command) + "'");
    }

    std::vector<std::string> files;
    // Set by the first "--", which is itself dropped; from then on a word such as "-take1.wav" is
    // a file, and so is a second "--".
    bool onlyFiles = false;
    while (!args.done()) {
        std::string_view word = args.word();
        if (!onlyFiles && word == "--") {
            onlyFiles = true;
        } else if (!onlyFiles && word.size() > 1 &&
                   word.starts_with('-')) {  // "-" alone is a file: a pipe
            apply_option(options, word, args);
        } else {
            files.emplace_back(word);
        }
    }
    // Reached when --help or --version came among the options; a missing IN or OUT must not turn
    // that into an error.
    if (options.command == Command::help || options.command == Command::version) return options;
    assign_files(options, files);

    // Filled in last, and only if no option or preset set it. The test is for presence, so an
    // effect explicitly given as 0 stays 0.
    if (!options.params[fxparam::kOnOff]) options.params[fxparam::kOnOff] = kEffectOnForRendering;
    return options;
}

namespace {

// "    room      Stable room: stable, dwell 25, ..." per preset.
std::string preset_lines() {
    std::string lines;
    for (const Preset& p : kPresets) {
        const std::string name = p.name;
        // Pads the name to 10 columns, so "room" gets 6 spaces; a name of 10 or more characters
        // still gets one, which keeps it apart from the label.
        std::string line = "    " + name +
                           std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') + p.label +
                           ":";
        // A space before the first value, then a comma and a space before each later one.
        const char* separator = " ";
        for (const PresetValue& v : p.values) {
            // Dereferenced without a check, so each name in kParamNames that a preset uses must be
            // one that find_param knows.
            const ParamDef& def = *find_param(kParamNames[size_t(v.param)]);
            const std::string value = value_text(def, v.value);  // the Mode's value names itself
            line += separator +
                    (def.kind == ValueKind::mode ? value : def.name + std::string(" ") + value);
            separator = ", ";
        }
        lines += line + "\n";
    }
    return lines;
}

}  // namespace

// Joins fixed text with the generated parameter and preset sections. The fixed part repeats values
// held in code, such as the default of --normalize, and its entries are aligned by hand to the
// column 25 that help_entry uses, so both need changing together.
std::string usage_text() {
    return R"(usage: spindrift render IN OUT [options]
       spindrift render --demo OUT [options]
       spindrift ir OUT [options]
       spindrift --help | --version

render  runs IN (an audio file; mono or stereo; 1 kHz to 768 kHz) through
        the reverb module and writes OUT; IN is never changed. With --demo
        and OUT alone it renders a built-in demo (plucked notes and a click,
        48 kHz).
ir      writes the impulse response of the settings: a unit impulse, then the
        tail, and prints its decay times per channel: EDT, T20 and T30 (the
        reverb's own response after the impulse, by Schroeder's backward
        integration); --plot draws its level in dB with the decay curves.

Both start settled: the effect is switched on and run, unheard, until its
switching has come to rest (about a second), so IN's first frame already gets
the reverb. --from-switch-on starts at the moment of switch-on instead, as a
listener hears the effect switched on: the voices open about 0.5 s later.

IN may be anything libsndfile reads (WAV, AIFF, FLAC, Ogg Vorbis and Opus, MP3,
CAF, W64, ...). OUT's extension picks the format among those libsndfile writes:
.wav, .aif/.aiff, .flac, .caf, .w64, .rf64, .au, .ogg (Vorbis), .opus, .mp3 and
more (see docs/render.md). OUT is written at IN's sample rate (48 kHz for the
demo and ir). "-" as IN reads standard input, as OUT writes standard output
(WAV unless --type says otherwise).

Module parameters (defaults are the module's own, except --effect):
)" + parameter_help() +
           R"(  --preset NAME          Mode, Dwell, Gain, WetMix, Mono and Trail from a preset;
                         options after it change single values again:
)" + preset_lines() +
           R"(
Rendering:
  --fader F              the host's output fader, 0 or more (default 1.0)
  --tail SECONDS         how long to render after the input ends (default:
                         until the tail has died away, its last 100 ms under
                         -100 dBFS, at most 120 s)
  --automation FILE      parameter changes over time, lines "TIME PARAM VALUE"
  --demo                 render the built-in demo: render --demo OUT
  --normalize [DBFS]     scale the finished render so that its peak is at
                         DBFS (0 or less; default 0)
  --from-switch-on       start at switch-on, not settled (see above)
  --format f32|s24|s16   32-bit float (default where OUT's format holds it),
                         24-bit or 16-bit PCM (default for FLAC: s24); PCM is
                         clipped to full scale; lossy formats take none
  --bits 32|24|16        the same as --format f32|s24|s16
  --type EXT             write OUT as the format of that extension (for "-")
  --plot PICTURE         also draw the result: each channel's level in dBFS
                         over its spectrogram (ir: its level and decay curves
                         in dB); .png, .svg, .pdf, .jpg or .gif
  --module PATH          the module file to load (default: next to the tool)
  -q, --quiet            no progress bar, no warnings
  -h, --help             this text
  --version              the version of spindrift

Exit codes: 0 done, 1 usage or automation file error, 2 input error,
3 output error, 4 module error, 5 plot error (OUT was written).
)";
}

}  // namespace spindrift::render
