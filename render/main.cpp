// spindrift: renders audio through the reverb module with our host engine.
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "atomic_file.h"
#include "automation.h"
#include "decay.h"
#include "engine.h"
#include "failure.h"
#include "frame_source.h"
#include "module_path.h"
#include "options.h"
#include "output_file.h"
#include "output_guard.h"
#include "params.h"
#include "peak.h"
#include "plot.h"
#include "renderer.h"
#include "signals.h"
#include "spill.h"

namespace spindrift::render {
namespace {

// ir is tested first, so it takes the impulse whatever demo and input hold. The caller sees a
// FrameSource in each case and need not know which kind it has.
std::unique_ptr<FrameSource> open_source(const Options& options) {
    if (options.command == Command::ir) return std::make_unique<BufferSource>(unit_impulse());
    if (options.demo) return std::make_unique<BufferSource>(demo_signal());
    return std::make_unique<FileSource>(options.input);
}

// The user's values over the module's defaults, which a new instance holds.
ParamValues start_values(const Instance& instance, const Options& options) {
    ParamValues values{};
    // value_or falls back on the instance for a parameter the user left unset, so this has to run
    // before the render can change the instance's parameters.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = options.params[i].value_or(instance.param(int(i)));
    return values;
}

// ir reads its decay times off OUT, and --plot draws OUT: both need a file.
void refuse_unreadable_output(const Options& options) {
    if (options.output != "-") return;
    if (options.command == Command::ir)
        throw Failure(Exit::usage,
                      "ir writes OUT as a file, not \"-\": it reads its decay times off it");
    if (!options.plotFile.empty())
        throw Failure(Exit::usage, "--plot needs OUT as a file, not \"-\"");
}

// The plot's title: OUT's name, what it holds and the settings.
std::string plot_title(const Options& options, const RenderSettings& settings) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is kept.
    const auto base_name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    std::string title = base_name(options.output) + " (";
    if (options.command == Command::ir) {
        title += "impulse response";
    } else {
        title += options.demo ? "the demo" : base_name(options.input);
    }
    title += "): ";
    // Each parameter is listed, defaults included, so settings.values must be filled before the
    // title is built.
    for (const ParamDef& def : kParams) {
        title += std::string(def.name) + " " + value_text(def, settings.values[size_t(def.param)]) +
                 ", ";
    }
    char fader[32];
    std::snprintf(fader, sizeof fader, "fader %g", double(options.fader));
    title += fader;
    if (!options.automationFile.empty())
        title += ", automation " + base_name(options.automationFile);
    if (options.fromSwitchOn) title += ", from switch-on";
    return title;
}

// What a render leaves for the messages in run. gain is empty when no normalising was asked for,
// which is how run tells the two cases apart.
struct Rendered {
    RenderResult render;
    float peak = 0.0f;           // as written
    std::optional<double> gain;  // what --normalize applied
};

// The render into out; with a level to normalise to, by way of a spill that
// holds it until its peak is known.
Rendered render_into(OutputFile& out, Instance& instance, FrameSource& source,
                     const RenderSettings& settings, std::optional<double> normalizeDbfs) {
    Rendered rendered;
    // Without a target level the frames go straight through the meter to the output, in a single
    // pass.
    if (!normalizeDbfs) {
        PeakMeter meter(out);
        rendered.render = render(instance, source, meter, settings);
        rendered.peak = meter.peak();
        return rendered;
    }
    // The gain depends on the peak of the whole render, so nothing can be written to out until the
    // render is over. The first meter measures the spilled frames, the second what replay writes
    // after the gain, and that second peak is the one reported.
    Spill spill;
    PeakMeter meter(spill);
    rendered.render = render(instance, source, meter, settings);
    PeakMeter written(out);
    rendered.gain = normalizing_gain(meter.peak(), *normalizeDbfs);
    spill.replay(written, *rendered.gain);
    rendered.peak = written.peak();
    return rendered;
}

// Carries out one ir or render command: checks and opens what it needs, renders, commits the
// output, then reports and plots from the finished file. A failure is thrown to main, which turns
// it into an exit code.
void run(const Options& options) {
    // Everything that can be refused is checked before the render starts.
    refuse_unreadable_output(options);
    refuse_overwrites(options);
    const OutputFormat format = output_format(options.output, options.format, options.outputType);
    // The picture's place is taken now, so that one that cannot be written
    // is refused before the render rather than after it.
    std::optional<AtomicFile> picture;
    // An empty plotFile means no plot, and picture then stays empty through to the end. The format
    // is checked before the file is set up.
    if (!options.plotFile.empty()) {
        check_picture_format(options.plotFile);
        picture.emplace(options.plotFile);
    }
    RenderSettings settings;
    if (!options.automationFile.empty())
        settings.automation = load_automation(options.automationFile);
    // The source is opened before the output because the output takes its sample rate from it.
    std::unique_ptr<FrameSource> source = open_source(options);
    OutputFile out(options.output, format, source->rate());

    // Locals are destroyed in reverse order, so the module declared here outlives the instance
    // made from it.
    Module module(options.modulePath.empty() ? default_module_path() : options.modulePath);
    InstanceOptions instanceOptions;
    instanceOptions.outputFader = options.fader;
    Instance instance(module, instanceOptions);

    // The instance must exist by now, since it supplies the defaults. The remaining settings come
    // straight from the options.
    settings.values = start_values(instance, options);
    settings.tailSeconds = options.tailSeconds;
    settings.settle = !options.fromSwitchOn;
    settings.progress = !options.quiet;
    settings.warnings = !options.quiet;
    const Rendered result = render_into(out, instance, *source, settings, options.normalizeDbfs);
    // An exception during the render skips this call. It has to come before the decay analysis and
    // the plot, which open OUT again by its path.
    out.commit();

    if (!options.quiet) {
        // A silent render has a peak of 0, which has no finite level in dBFS, so it gets a message
        // of its own instead of figures.
        if (result.gain && result.peak == 0.0f) {
            std::fputs("spindrift: the render is silent: nothing to normalise\n", stderr);
        } else if (result.gain) {
            std::fprintf(stderr, "spindrift: normalised by %+.2f dB to a peak of %.2f dBFS\n",
                         to_dbfs(*result.gain), to_dbfs(result.peak));
        }
        // The peak here is the one after normalising, so the warning concerns what was written
        // rather than what the reverb produced.
        if (std::string warning = over_full_scale_warning(result.peak, out.clippedSamples());
            !warning.empty()) {
            std::fprintf(stderr, "spindrift: warning: %s\n", warning.c_str());
        }
        // Status lines go to stderr because stdout may be carrying the audio. The tail is
        // converted from frames: 96000 at 48000 Hz print as 2.00 s.
        std::fprintf(stderr,
                     "spindrift: wrote %s (%lld frames at %d Hz): the input, then %.2f s of tail\n",
                     options.output == "-" ? "standard output" : printable(options.output).c_str(),
                     static_cast<long long>(result.render.frames), source->rate(),
                     double(result.render.tailFrames) / source->rate());
    }
    // Kept beyond the report so that the plot can draw the same analysis without reading the file
    // twice.
    std::optional<ResponseDecay> decay;
    if (options.command == Command::ir) {
        // Skipping kImpulseFrames leaves the dry impulse out of the curve. The report is the
        // command's result, so it goes to stdout even when quiet is set.
        decay = analyse_file(options.output, kImpulseFrames);
        std::fputs(decay_report(*decay).c_str(), stdout);
    }
    if (picture) {
        const std::string title = plot_title(options, settings);
        // decay is set for ir alone; for other renders the plot is drawn from the output file.
        if (decay) {
            plot_decay(*decay, title, *picture);
        } else {
            plot(options.output, title, *picture);
        }
        if (!options.quiet)
            std::fprintf(stderr, "spindrift: plotted %s\n", printable(options.plotFile).c_str());
    }
}

int report(Exit code, const char* message) {
    // A Failure's text is already escaped, and a second pass leaves it unchanged, since a
    // backslash is itself printable. Other exceptions may bring raw control characters.
    std::fprintf(stderr, "spindrift: %s\n", printable(message).c_str());
    return int(code);
}

}  // namespace
}  // namespace spindrift::render

int main(int argc, char** argv) {
    using namespace spindrift::render;
    // Parsing is inside the try as well, so a Failure thrown for a bad command line ends with its
    // own exit code.
    try {
        Options options = parse_command_line(argc, argv);
        if (options.command == Command::help) {
            std::fputs(usage_text().c_str(), stdout);
            return int(Exit::ok);
        }
        if (options.command == Command::version) {
            std::puts("spindrift " SPINDRIFT_VERSION);
            return int(Exit::ok);
        }
        // Help and version have returned by now, so run does not have to handle them.
        run(options);
        return int(Exit::ok);
    } catch (const Failure& failure) {
        return report(failure.code(), failure.what());
    } catch (const spindrift::EngineError& error) {
        return report(Exit::engine, error.what());
    } catch (const std::bad_alloc&) {
        // This handler and the two before it must precede the one for std::exception, which would
        // otherwise catch std::bad_alloc and Failure first and lose the latter's exit code.
        return report(Exit::engine, "out of memory");
    } catch (const std::exception& error) {
        return report(Exit::engine, error.what());
    }
}
