/*
 * Draws random sessions from one seed and checks each output sample against a bound computed from
 * the gains seen so far. Each session gets a new instance and a new OutputBound, while the hash,
 * the peak and the block count run on across sessions. Within a block the order is fixed: host
 * actions, observe, process, observe, compare. The block and seed being run are also kept in two
 * globals, from which the fault handler reports the position; report_faults() has to be called
 * before run_soak() for that.
 */
#include "soak.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "output_bound.h"
#include "random_scenario.h"
#include "tests/support/fnv1a.h"

namespace spindrift_test {

namespace {

// Written by run_soak() and read in the signal handler, hence volatile sig_atomic_t. -1 means no
// block has started.
volatile sig_atomic_t gBlock = -1;
volatile sig_atomic_t gSeed = 0;

void on_fault(int sig, siginfo_t* info, void*) {
    char text[160];
    const int n =
        std::snprintf(text, sizeof text,
                      "soak: memory fault (signal %d) at address %p in block %ld of seed %ld\n",
                      sig, info->si_addr, static_cast<long>(gBlock), static_cast<long>(gSeed));
    if (n > 0) (void)!write(2, text, static_cast<size_t>(n));
    // Returning would run the faulting instruction again. _exit skips the exit handlers and stdio
    // flushing, and status 3 stays apart from the program's 1 (failed run) and 2 (bad usage).
    _exit(3);
}

}  // namespace

void report_faults() {
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    // Without this flag the handler would not be given the siginfo_t that holds the fault address.
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGSEGV, &sa, nullptr);
    sigaction(SIGBUS, &sa, nullptr);
}

SoakResult run_soak(const std::string& modulePath, uint32_t seed, int64_t blocks,
                    const std::function<void(const SoakProgress&)>& progress) {
    gSeed = static_cast<sig_atomic_t>(seed);
    spindrift::Module module(modulePath);
    RandomScenario scenario(seed, max_values(module));
    SoakResult r;
    Fnv1a hash;
    std::vector<HostAction> actions;
    std::array<float, kInputSamples> block;
    char what[200];
    while (r.blocks < blocks && r.failure.empty()) {
        const Session session = scenario.next_session();
        ++r.sessions;
        spindrift::Instance instance(module, spindrift::InstanceOptions{session.delayBytes, 1.0f});
        instance.start(session.start);
        OutputBound bound(instance);
        // r.blocks is the total over all sessions, so the last session is cut short when the total
        // is reached. A break skips the increment, so a failing block is not yet counted here.
        for (int64_t b = 0; b < session.blocks && r.blocks < blocks; ++b, ++r.blocks) {
            gBlock = static_cast<sig_atomic_t>(r.blocks);
            scenario.next_block(actions, block.data());
            for (const HostAction& a : actions) apply(instance, a);
            // Measured before process(), which overwrites the input with the output in the same
            // array.
            float inPeak = 0;
            for (float v : block) inPeak = std::max(inPeak, std::fabs(v));
            // Taken after the actions, so a slot they changed is seen at its starting value; the
            // call after process() sees where it ended.
            bound.observe(inPeak);
            instance.process(block.data());
            bound.observe();
            const double limit = bound.bound();
            if (!std::isfinite(limit)) {
                std::snprintf(what, sizeof what,
                              "block %lld (session %lld): no finite bound, a loop gain reached 1",
                              static_cast<long long>(r.blocks), static_cast<long long>(r.sessions));
                r.failure = what;
                break;
            }
            for (int i = 0; i < kInputSamples; ++i) {
                const float v = block[static_cast<size_t>(i)];
                hash.add(std::bit_cast<uint32_t>(v));
                const double m = std::fabs(static_cast<double>(v));
                // Written as !(m <= limit) so that a NaN, which fails every comparison, counts as
                // a failure too.
                if (!std::isfinite(v) || !(m <= limit)) {
                    std::snprintf(
                        what, sizeof what,
                        "block %lld (session %lld, block %lld of it), sample %d: %s %.9g, "
                        "bound %.9g",
                        static_cast<long long>(r.blocks), static_cast<long long>(r.sessions),
                        static_cast<long long>(b), i,
                        std::isfinite(v) ? "output" : "non-finite output", v, limit);
                    r.failure = what;
                    break;
                }
                if (m > r.peak) {
                    r.peak = m;
                    r.peakBound = limit;
                }
            }
            // The break above leaves only the sample loop; this one ends the session before the
            // next block.
            if (!r.failure.empty()) break;
            // The current block is not counted yet, hence the + 1: the first report comes at
            // r.blocks = 99999 and says 100000.
            if (progress && (r.blocks + 1) % 100000 == 0) progress({r.blocks + 1, r.sessions});
        }
    }
    // Adds the failing block, so a failure in block 0 gives a count of 1.
    if (!r.failure.empty()) ++r.blocks;
    r.hash = hash.value();
    return r;
}

}  // namespace spindrift_test
