// spindrift: renders audio through the reverb module with our host engine.
#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "automation.h"
#include "decay.h"
#include "engine.h"
#include "failure.h"
#include "frame_source.h"
#include "module_path.h"
#include "options.h"
#include "output_file.h"
#include "plot.h"
#include "renderer.h"
#include "signals.h"

namespace spindrift::render {
namespace {

std::unique_ptr<FrameSource> open_source(const Options& options) {
    if (options.command == Command::ir) return std::make_unique<BufferSource>(unit_impulse());
    if (options.input.empty()) return std::make_unique<BufferSource>(demo_signal());
    return std::make_unique<FileSource>(options.input);
}

// The user's values over the module's defaults, which a new instance holds.
ParamValues start_values(const Instance& instance, const Options& options) {
    ParamValues values{};
    for (size_t i = 0; i < values.size(); ++i) values[i] = options.params[i].value_or(instance.param(int(i)));
    return values;
}

void run(const Options& options) {
    // Everything that can be refused is checked before the render starts.
    const OutputFormat format = output_format(options.output, options.format);
    RenderSettings settings;
    if (!options.automationFile.empty()) settings.automation = load_automation(options.automationFile);
    std::unique_ptr<FrameSource> source = open_source(options);
    OutputFile out(options.output, format, source->rate());

    Module module(options.modulePath.empty() ? default_module_path() : options.modulePath);
    InstanceOptions instanceOptions;
    instanceOptions.outputFader = options.fader;
    Instance instance(module, instanceOptions);

    settings.values = start_values(instance, options);
    settings.tailSeconds = options.tailSeconds;
    settings.settle = !options.fromSwitchOn;
    settings.progress = !options.quiet;
    settings.warnings = !options.quiet;
    const RenderResult result = render(instance, *source, out, settings);
    out.commit();

    if (!options.quiet) {
        if (out.clippedSamples() > 0) {
            std::fprintf(stderr, "spindrift: warning: %lld samples clipped to full scale\n",
                         static_cast<long long>(out.clippedSamples()));
        }
        std::fprintf(stderr, "spindrift: wrote %s (%lld frames at %d Hz): the input, then %.2f s of tail\n", options.output.c_str(),
                     static_cast<long long>(result.frames), source->rate(), double(result.tailFrames) / source->rate());
    }
    std::optional<ResponseDecay> decay;
    if (options.command == Command::ir) {
        decay = analyse_file(options.output, kImpulseFrames);
        std::fputs(decay_report(*decay).c_str(), stdout);
    }
    if (!options.plotFile.empty()) {
        if (decay) {
            plot_decay(*decay, options.plotFile);
        } else {
            plot(options.output, options.plotFile);
        }
        if (!options.quiet) std::fprintf(stderr, "spindrift: plotted %s\n", options.plotFile.c_str());
    }
}

int report(Exit code, const char* message) {
    std::fprintf(stderr, "spindrift: %s\n", message);
    return int(code);
}

}  // namespace
}  // namespace spindrift::render

int main(int argc, char** argv) {
    using namespace spindrift::render;
    try {
        Options options = parse_command_line(argc, argv);
        if (options.command == Command::help) {
            std::fputs(usage_text().c_str(), stdout);
            return int(Exit::ok);
        }
        run(options);
        return int(Exit::ok);
    } catch (const Failure& failure) {
        return report(failure.code(), failure.what());
    } catch (const spindrift::EngineError& error) {
        return report(Exit::engine, error.what());
    } catch (const std::bad_alloc&) {
        return report(Exit::engine, "out of memory");
    } catch (const std::exception& error) {
        return report(Exit::engine, error.what());
    }
}
