/*
 * Keeps one status line on stderr: show() builds the text, skips it when it equals shown_, and
 * otherwise overwrites the line in place from a carriage return; the destructor blanks as many
 * columns as shown_ holds.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace spindrift::render {

namespace {

constexpr int kBarWidth = 40;  // characters between the brackets

std::string bar(double share) {
    // Truncated, not rounded, so that the bar fills only at the end: 0.9995 gives 999, hence 39 of
    // 40 cells and 99%.
    const int permille = int(std::clamp(share, 0.0, 1.0) * 1000);
    const int filled = permille * kBarWidth / 1000;
    char text[kBarWidth + 16];
    std::snprintf(text, sizeof text, "[%s%*s] %3d%%", std::string(size_t(filled), '=').c_str(),
                  kBarWidth - filled, "", permille / 10);
    return text;
}

}  // namespace

Progress::Progress(bool wanted) : enabled_(wanted && isatty(STDERR_FILENO)) {}

Progress::~Progress() {
    if (enabled_ && !shown_.empty()) std::fprintf(stderr, "\r%*s\r", int(shown_.size()), "");
}

void Progress::show(std::optional<double> share, const std::string& note) {
    if (!enabled_) return;
    std::string line = "rendering " + (share ? bar(*share) + (note.empty() ? "" : " ") : "") + note;
    if (line == shown_) return;
    // Padded over what a longer line before it left.
    std::fprintf(stderr, "\r%-*s", int(std::max(line.size(), shown_.size())), line.c_str());
    std::fflush(stderr);
    shown_ = line;
}

}  // namespace spindrift::render
