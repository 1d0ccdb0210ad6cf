#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace spindrift::render {

namespace {

constexpr int kBarWidth = 40;  // characters between the brackets

}  // namespace

Progress::Progress(int64_t total, bool wanted)
    : total_(total > 0 ? total : 1), enabled_(wanted && isatty(STDERR_FILENO)) {}

Progress::~Progress() {
    if (enabled_ && shown_ >= 0) std::fprintf(stderr, "\r%*s\r", kBarWidth + 16, "");
}

void Progress::update(int64_t done) {
    if (!enabled_) return;
    int permille = int(done * 1000 / total_);
    if (permille == shown_) return;
    shown_ = permille;
    int filled = permille * kBarWidth / 1000;
    std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", filled,
                 "========================================", kBarWidth - filled, "", permille / 10);
    std::fflush(stderr);
}

}  // namespace spindrift::render
