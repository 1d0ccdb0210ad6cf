// --plot: one PNG of the result; without sox or gnuplot a clear failure,
// and the render itself kept.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tool_runner.h"

namespace spindrift::render::test {
namespace {

uint32_t be32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

// render draws the waveform and the spectrogram (gnuplot and sox), ir the
// level and the decay curves (gnuplot alone).
struct PlotCase {
    std::vector<std::string> command;  // with the signal it renders
    const char* firstPlotter;          // the first program the picture needs
};
const PlotCase kPlotCases[] = {{{"render", "--demo"}, "sox"}, {{"ir"}, "gnuplot"}};

// The case's command line, OUT and PNG in dir and the rest after them.
std::vector<std::string> plot_command(const PlotCase& c, const TempDir& dir, const char* tail) {
    std::vector<std::string> args = c.command;
    args.insert(args.end(), {dir.file("out.wav"), "--tail", tail, "--plot", dir.file("out.png"), "-q"});
    return args;
}

TEST(RenderPlot, DrawsOnePngOfTheResult) {
    for (const PlotCase& c : kPlotCases) {
        SCOPED_TRACE(c.command[0]);
        TempDir dir;
        ProcessResult run = run_tool(plot_command(c, dir, "0.3"));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string png = read_text(dir.file("out.png"));
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        EXPECT_EQ(be32(png, 16), 1400u);  // width
        EXPECT_EQ(be32(png, 20), 1000u);  // height
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"out.png", "out.wav"}));
    }
}

TEST(RenderPlot, MissingPlotterFailsClearlyAndKeepsTheRender) {
    for (const PlotCase& c : kPlotCases) {
        SCOPED_TRACE(c.command[0]);
        TempDir dir;
        mkdir(dir.file("empty-path").c_str(), 0755);
        ProcessResult run = run_tool(plot_command(c, dir, "0.1"), {{"PATH", dir.file("empty-path")}});
        EXPECT_EQ(run.exitCode, 5);
        EXPECT_NE(run.err.find(std::string("plot: cannot run ") + c.firstPlotter + ": not found on PATH"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(dir.entries(), (std::vector<std::string>{"empty-path", "out.wav"}));
    }
}

}  // namespace
}  // namespace spindrift::render::test
