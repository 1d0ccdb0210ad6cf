// Runs two or more builds of the module side by side in one process: one
// instance of each, switched on and settled as in block_driver, called in
// turn block after block on the same noise, each call timed on its own. On a
// shared machine the load then falls on all of them alike, and the fastest
// tenth of each one's calls compares them where the mean of separate runs
// would not. Each module must be a file of its own (the loader returns the
// same copy for the same path).
//
//   side_by_side [--blocks N] MODULE MODULE...
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "engine/engine.h"

namespace {

[[noreturn]] void usage(const char* error) {
    if (error) std::fprintf(stderr, "side_by_side: %s\n", error);
    std::fprintf(stderr, "usage: side_by_side [--blocks N] MODULE MODULE...\n");
    std::exit(2);
}

struct Contender {
    std::string path;
    std::unique_ptr<spindrift::Module> module;
    std::unique_ptr<spindrift::Instance> instance;
    FxRoutine process = nullptr;
    std::vector<double> ns;  // per call
};

}  // namespace

int main(int argc, char** argv) {
    int blocks = 20000;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--blocks") {
            if (i + 1 >= argc) usage("missing value for --blocks");
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || v < 10 || v > 10000000) usage("--blocks takes 10..10000000");
            blocks = static_cast<int>(v);
        } else if (a == "-h" || a == "--help") {
            usage(nullptr);
        } else if (!a.empty() && a[0] == '-') {
            usage(("unknown option " + a).c_str());
        } else {
            paths.push_back(a);
        }
    }
    if (paths.size() < 2) usage("give at least two modules");
    try {
        std::vector<Contender> all(paths.size());
        for (size_t m = 0; m < paths.size(); ++m) {
            Contender& c = all[m];
            c.path = paths[m];
            c.module = std::make_unique<spindrift::Module>(c.path);
            c.process = c.module->desc(fxparam::kEntry).processRoutine;
            c.instance = std::make_unique<spindrift::Instance>(*c.module);
            if (!c.instance->startSettled(spindrift_bench::measured_values(0))) {
                std::fprintf(stderr, "side_by_side: %s: the switching did not come to rest\n",
                             c.path.c_str());
                return 1;
            }
            c.ns.reserve(static_cast<size_t>(blocks));
        }
        const spindrift_bench::NoiseBlocks noise;

        for (int b = 0; b < blocks; ++b) {
            // Each block starts with the next module in turn, so that none
            // always runs first.
            for (size_t k = 0; k < all.size(); ++k) {
                Contender& c = all[(k + static_cast<size_t>(b)) % all.size()];
                noise.copy_into(*c.instance, b);
                const auto start = std::chrono::steady_clock::now();
                c.instance->call(c.process);
                const std::chrono::duration<double, std::nano> d =
                    std::chrono::steady_clock::now() - start;
                c.ns.push_back(d.count());
            }
        }
        const double first = spindrift_bench::quantile(all[0].ns, 0.1);
        std::printf("%-12s %-12s %-12s %s\n", "tenth (ns)", "median (ns)", "tenth/first", "module");
        for (const Contender& c : all) {
            const double tenth = spindrift_bench::quantile(c.ns, 0.1);
            const double median = spindrift_bench::quantile(c.ns, 0.5);
            std::printf("%-12.0f %-12.0f %-12.3f %s\n", tenth, median, tenth / first,
                        c.path.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "side_by_side: %s\n", e.what());
        return 1;
    }
    return 0;
}
