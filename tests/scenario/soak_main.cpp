// soak: drives the module through the engine with random host behaviour and
// checks every block; runs each seed twice and requires the same hash.
//
//   soak [--module PATH] [--blocks N] [--seed S] [--seeds A..B]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "soak.h"

namespace {

// Exits with 0 for a plain help request (null error) and 2 for a bad command line. Callers rely on
// it not returning: they go on as if their check had passed.
[[noreturn]] void usage(const char* error) {
    if (error) std::fprintf(stderr, "soak: %s\n", error);
    std::fprintf(stderr,
                 "usage: soak [--module PATH] [--blocks N] [--seed S | --seeds FIRST..LAST]\n"
                 "  Runs N random blocks (default 1000000) per seed (default 1) through the\n"
                 "  module, checks every block's output is finite and within the bound its\n"
                 "  gains allow, and runs each seed twice to check the output hash repeats.\n");
    std::exit(error ? 2 : 0);
}

// Base 0 accepts prefixes: "0x10" is 16 and "010" is 8. Empty text needs its own test, because
// strtoll then leaves end on the terminator, just as after a complete number.
long long number(const char* text) {
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    if (*text == '\0' || *end != '\0' || v < 0) usage((std::string("bad number ") + text).c_str());
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::string module = SPINDRIFT_MODULE_PATH;
    long long blocks = 1000000, first = 1, last = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i onto the value, so the loop's own ++i lands on the next option.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage(("missing value for " + a).c_str());
            return argv[++i];
        };
        // Later options override earlier ones: --seed sets both ends of the range and so replaces
        // a preceding --seeds.
        if (a == "--module") module = value();
        else if (a == "--blocks") blocks = number(value());
        else if (a == "--seed") first = last = number(value());
        else if (a == "--seeds") {
            const std::string range = value();
            // "3..7" splits at index 1 into "3" and "7", both ends included. A missing end, as in
            // "3..", reaches number() as empty text and is refused.
            const size_t dots = range.find("..");
            if (dots == std::string::npos) usage("--seeds takes FIRST..LAST");
            first = number(range.substr(0, dots).c_str());
            last = number(range.substr(dots + 2).c_str());
            if (last < first) usage("--seeds: LAST below FIRST");
        } else if (a == "-h" || a == "--help") usage(nullptr);
        else usage(("unknown option " + a).c_str());
    }

    // Installed before the first run, since the handlers have to be in place when a block faults.
    spindrift_test::report_faults();
    // On a terminal the progress line is redrawn; elsewhere it is a line each time.
    const bool tty = isatty(2) != 0;
    const char* lead = tty ? "\r" : "";
    const char* tail = tty ? "" : "\n";
    int status = 0;
    try {
        for (long long seed = first; seed <= last; ++seed) {
            const auto start = std::chrono::steady_clock::now();
            // Both runs start from the same seed with their own module, scenario and instances, so
            // differing hashes mean the output depends on something besides the seed.
            spindrift_test::SoakResult runs[2];
            for (int run = 0; run < 2; ++run) {
                runs[run] = spindrift_test::run_soak(
                    module, static_cast<uint32_t>(seed), blocks,
                    [&](const spindrift_test::SoakProgress& p) {
                        std::fprintf(
                            stderr,
                            "%ssoak: seed %lld, run %d: %lld of %lld blocks, %lld sessions%s", lead,
                            seed, run + 1, static_cast<long long>(p.blocks), blocks,
                            static_cast<long long>(p.sessions), tail);
                    });
                // A failed first run makes the second pointless. runs[1] then keeps its defaults,
                // with an empty failure, so the report below picks runs[0].
                if (!runs[run].failure.empty()) break;
            }
            // Covers both runs of the seed, not one.
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            // Clears the progress line, which was left without a newline, before the result is
            // printed.
            if (tty) std::fprintf(stderr, "\r\033[K");
            const spindrift_test::SoakResult& r = runs[0];
            if (!r.failure.empty() || !runs[1].failure.empty()) {
                std::printf("seed %lld: FAILED at %s\n", seed,
                            (r.failure.empty() ? runs[1] : r).failure.c_str());
                // A failed seed does not stop the others; status stays 1 whatever later seeds
                // give.
                status = 1;
                continue;
            }
            const bool same = runs[0].hash == runs[1].hash;
            // The figures are those of the first run, even when the second run's hash differs.
            std::printf(
                "seed %lld: %lld blocks, %lld sessions, hash 0x%016llX%s, peak %.6g "
                "(bound there %.6g), %.1f s\n",
                seed, static_cast<long long>(r.blocks), static_cast<long long>(r.sessions),
                static_cast<unsigned long long>(r.hash), same ? "" : " (SECOND RUN DIFFERS)",
                r.peak, r.peakBound, took.count());
            if (!same) status = 1;
        }
    } catch (const std::exception& e) {
        // The try block surrounds the seed loop, so an exception abandons the remaining seeds,
        // unlike a failed check.
        std::fprintf(stderr, "soak: %s\n", e.what());
        return 1;
    }
    return status;
}
