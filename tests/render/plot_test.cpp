// --plot: one picture of the result, in the format its extension names;
// without gnuplot a clear failure and the render itself kept; a picture that
// cannot be drawn or written is refused before the render starts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tool_runner.h"

namespace spindrift::render::test {
namespace {

uint32_t be32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

// render draws each channel's level and the spectrogram, ir the level and
// the decay curves; gnuplot draws both.
const std::vector<std::vector<std::string>> kCommands = {{"render", "--demo"}, {"ir"}};

// The command line, OUT and the picture in dir and the rest after them.
std::vector<std::string> plot_command(const std::vector<std::string>& command, const TempDir& dir,
                                      const std::string& picture, std::vector<std::string> rest) {
    std::vector<std::string> args = command;
    args.insert(args.end(), {dir.file("out.wav"), "--plot", dir.file(picture), "-q"});
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

TEST(RenderPlot, DrawsOnePictureInTheFormatOfItsExtension) {
    struct Format {
        const char* picture;
        std::string magic;  // the file's first bytes
    };
    const Format formats[] = {
        {"out.png", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"out.SVG", "<?xml"},
        {"out.pdf", "%PDF"},
        {"out.jpg", "\xff\xd8\xff"},
        {"out.gif", "GIF8"},
    };
    for (const auto& command : kCommands) {
        for (const Format& f : formats) {
            SCOPED_TRACE(command[0] + std::string(" ") + f.picture);
            TempDir dir;
            ProcessResult run = run_tool(plot_command(command, dir, f.picture, {"--tail", "0.3"}));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::string picture = read_text(dir.file(f.picture));
            EXPECT_EQ(picture.substr(0, f.magic.size()), f.magic);
            EXPECT_EQ(dir.entries(), (std::vector<std::string>{f.picture, "out.wav"}));
            if (std::string(f.picture).ends_with(".png")) {
                EXPECT_EQ(be32(picture, 16), 1400u);  // width
                EXPECT_EQ(be32(picture, 20), 1000u);  // height
            }
        }
    }
}

// What the render's picture says, read from its SVG text.
TEST(RenderPlot, ShowsLevelsInDecibelsAColourScaleAndATitle) {
    TempDir dir;
    ProcessResult run =
        run_tool(plot_command({"render", "--demo"}, dir, "out.svg",
                              {"--tail", "0.5", "--dwell", "40", "--mode", "hazard"}));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string svg = read_text(dir.file("out.svg"));
    for (const char* text :
         {"out.wav (the demo): effect on, mode hazard, dwell 40, gain 100, wetmix 60, mono off, "
          "trail on, fader 1",
          "level (dBFS)", "frequency (Hz)", "time (s)", "full scale", ">-120<", "<image"}) {
        EXPECT_NE(svg.find(text), std::string::npos) << text;
    }
    // The level axis and the colour scale both count in dBFS.
    EXPECT_NE(svg.find("level (dBFS)"), svg.rfind("level (dBFS)"));
}

TEST(RenderPlot, TheTitleTakesAnyFileNameAsText) {
    // Quotes, a newline and gnuplot's own syntax in OUT's name.
    TempDir dir;
    const std::string name = "it's \"a\"\n@name `x` {y}.wav";
    ProcessResult run =
        run_tool({"ir", dir.file(name), "--tail", "0.2", "--plot", dir.file("out.svg"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{name, "out.svg"}));
    EXPECT_NE(read_text(dir.file("out.svg")).find("`x` {y}.wav (impulse response)"),
              std::string::npos);
}

TEST(RenderPlot, RefusesAPictureItCannotDrawOrWriteBeforeRendering) {
    struct Case {
        const char* picture;
        int exitCode;
        std::string message;
    };
    // clang-format off
    const Case cases[] = {
        {"out.bmp", 1, "out.bmp: cannot draw a picture of type 'bmp'; use .png, .svg, .pdf, .jpg, .jpeg, .gif"},
        {"out", 1, "out: cannot draw a picture of type ''"},
        {"no/such/dir/out.png", 3, "out.png: cannot be written"},
    };
    // clang-format on
    for (const auto& command : kCommands) {
        for (const Case& c : cases) {
            SCOPED_TRACE(command[0] + std::string(" ") + c.picture);
            TempDir dir;
            ProcessResult run = run_tool(plot_command(command, dir, c.picture, {}));
            EXPECT_EQ(run.exitCode, c.exitCode);
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{}) << "nothing rendered";
        }
    }
}

TEST(RenderPlot, MissingPlotterFailsClearlyAndKeepsTheRender) {
    for (const auto& command : kCommands) {
        SCOPED_TRACE(command[0]);
        TempDir dir;
        mkdir(dir.file("empty-path").c_str(), 0755);
        ProcessResult run = run_tool(plot_command(command, dir, "out.png", {"--tail", "0.1"}),
                                     {{"PATH", dir.file("empty-path")}});
        EXPECT_EQ(run.exitCode, 5);
        EXPECT_NE(run.err.find("plot: cannot run gnuplot: not found on PATH"), std::string::npos)
            << run.err;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"empty-path", "out.wav"}));
    }
}

}  // namespace
}  // namespace spindrift::render::test
