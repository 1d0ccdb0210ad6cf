// module_diff: drives two module files through the engine with the same
// random scenario and compares, after every block, every output sample's
// bits, every parameter and state slot, the host calls of the block (with
// their arguments and results), and every 256 blocks the delay memory.
// Reports the first difference and exits 1.
//
//   module_diff --old PATH --new PATH [--blocks N] [--seed S]
#include <dlfcn.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "random_scenario.h"
#include "slot_map.h"

namespace {

using spindrift::Instance;
using spindrift::ServiceCall;

// Exits with 2 after an error and 0 when help was asked for, which keeps 1 free to mean that the
// modules differ.
[[noreturn]] void usage(const char* error) {
    if (error) std::fprintf(stderr, "module_diff: %s\n", error);
    std::fprintf(stderr,
                 "usage: module_diff --old PATH --new PATH [--blocks N] [--seed S]\n"
                 "  Runs N random blocks (default 1000000) of seed S (default 1) through both\n"
                 "  modules and reports the first difference in output, slots or host calls.\n");
    std::exit(error ? 2 : 0);
}

// Which integer argument is the calling instance's id, by service.
int id_argument(const std::string& name) {
    // The result indexes the call's integer arguments. The -1 for other services matches no index,
    // so all their integers are compared as plain numbers.
    if (name == "getParam" || name == "instanceBusy") return 0;
    if (name == "postDelayed" || name == "postDelayedHost") return 1;
    return -1;
}

// A host call as both modules must make it. What differs between the two
// instances by nature is given as what it stands for: the instance id as
// "id" when it is the instance's own, routines of the two copies of the
// module by name; the host record and instance addresses are left out.
std::string comparable(const ServiceCall& c, uint32_t ownId) {
    // Two calls count as equal when these strings are equal, so whatever is written here is
    // compared and whatever is left out is ignored. An id argument that is not the instance's own
    // stays a number and can therefore show up as a difference.
    std::string out = c.name + "(";
    if (c.slot >= 0) out += "slot " + std::to_string(c.slot) + ";";
    const int idAt = id_argument(c.name);
    for (size_t i = 0; i < c.ints.size(); ++i) {
        const bool own = static_cast<int>(i) == idAt && c.ints[i] == ownId;
        out += own ? " id" : " " + std::to_string(c.ints[i]);
    }
    char hex[16];
    for (float v : c.floats) {
        // Floats go in as their bits, so 0.0 and -0.0 differ while a NaN equals another with the
        // same bits.
        std::snprintf(hex, sizeof hex, " 0x%08X", std::bit_cast<uint32_t>(v));
        out += hex;
    }
    for (const void* p : c.ptrs) {
        Dl_info info{};
        // Only a pointer to the exact start of a symbol the loader knows adds a name. Any other
        // pointer adds nothing, since its address would differ between the two copies anyway.
        if (p && dladdr(p, &info) && info.dli_sname && info.dli_saddr == p)
            out += std::string(" ") + info.dli_sname;
    }
    out += ")";
    if (c.hasResult) {
        char result[40];
        // Seventeen significant digits are enough to tell any two different finite doubles apart.
        std::snprintf(result, sizeof result, " -> %.17g", c.result);
        out += result;
    }
    return out;
}

// Slots from arenaBase up to, but not including, arenaSize hold halves of addresses; arenaSize
// itself is compared as an ordinary slot.
bool is_pointer_slot(int s) { return s >= param::arenaBase && s < param::arenaSize; }

// The arena pointers as offsets into each instance's own delay memory
// (INT64_MIN while null, before the first block places them).
int64_t pointer_offset(Instance& inst, int first) {
    // A pointer fills two slots, low half first: 0x34560000 and then 0x00007F12 make
    // 0x7F1234560000. Subtracting the instance's own delay base leaves an offset that is equal in
    // both instances when they point to the same place.
    const uint64_t lo = inst.slotBits(first), hi = inst.slotBits(first + 1);
    const uint64_t p = hi << 32 | lo;
    return p == 0 ? INT64_MIN
                  : static_cast<int64_t>(p - reinterpret_cast<uint64_t>(inst.delayBase()));
}

// Filled in by the first comparison that fails and left untouched by those that pass; main prints
// it once.
struct Difference {
    std::string what, oldValue, newValue;
};

std::string hex32(uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08X", v);
    return t;
}

// Compares raw bits in three passes: ordinary parameter slots, the two arena pointers as offsets,
// then the state slots. Stops at the first mismatch.
bool compare_slots(Instance& a, Instance& b, Difference& d) {
    for (int s = 0; s < param::kCount; ++s) {
        if (is_pointer_slot(s)) continue;
        if (a.slotBits(s) != b.slotBits(s)) {
            d = {"param slot " + std::to_string(s), hex32(a.slotBits(s)), hex32(b.slotBits(s))};
            return false;
        }
    }
    for (int p : {param::arenaBase, param::arenaEnd}) {
        if (pointer_offset(a, p) != pointer_offset(b, p)) {
            d = {"param slot " + std::to_string(p) + " (offset into the delay memory)",
                 std::to_string(pointer_offset(a, p)), std::to_string(pointer_offset(b, p))};
            return false;
        }
    }
    for (int s = 0; s < state::kCount; ++s) {
        const uint32_t x = std::bit_cast<uint32_t>(a.stateF(s)),
                       y = std::bit_cast<uint32_t>(b.stateF(s));
        if (x != y) {
            d = {"state slot " + std::to_string(s), hex32(x), hex32(y)};
            return false;
        }
    }
    return true;
}

bool compare_calls(Instance& a, Instance& b, Difference& d) {
    const auto& ca = a.calls();
    const auto& cb = b.calls();
    // Running to the longer list makes an extra call on either side show up against "(no call)"
    // instead of being missed.
    for (size_t i = 0; i < std::max(ca.size(), cb.size()); ++i) {
        const std::string x = i < ca.size() ? comparable(ca[i], a.id()) : "(no call)";
        const std::string y = i < cb.size() ? comparable(cb[i], b.id()) : "(no call)";
        if (x != y) {
            d = {"host call " + std::to_string(i) + " since the previous block", x, y};
            return false;
        }
    }
    // Emptying both lists after a match limits the next comparison to the calls made since this
    // one. Without it the lists would grow over the whole session and the reported index would no
    // longer count from the previous block.
    a.clearCalls();
    b.clearCalls();
    return true;
}

// The size is taken from the first instance and used for both, so the two must have been created
// with the same delay size, as main does.
bool compare_memory(Instance& a, Instance& b, Difference& d) {
    const uint8_t* x = a.delayBase();
    const uint8_t* y = b.delayBase();
    if (std::memcmp(x, y, a.delaySize()) == 0) return true;
    // memcmp has already found a difference, so this search needs no bound of its own.
    size_t i = 0;
    while (x[i] == y[i]) ++i;
    // Rounds down to the 32-bit word holding the differing byte, so byte 4103 is reported as the
    // word at 4100.
    i &= ~size_t{3};
    uint32_t u, v;
    std::memcpy(&u, x + i, 4);
    std::memcpy(&v, y + i, 4);
    d = {"delay memory at byte " + std::to_string(i), hex32(u), hex32(v)};
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string oldPath, newPath;
    long long blocks = 1000000, seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the option's value by advancing the loop's own index, so the value is not then
        // read as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value for " + a).c_str());
            return argv[++i];
        };
        auto number = [&]() {
            const std::string t = value();
            char* end = nullptr;
            // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "0x10" is 16 and
            // "010" is 8. The empty string needs its own test because strtoll leaves end on its
            // terminator, just as after a good number.
            const long long v = std::strtoll(t.c_str(), &end, 0);
            if (t.empty() || *end != '\0' || v < 0) usage(("bad number " + t).c_str());
            return v;
        };
        if (a == "--old") oldPath = value();
        else if (a == "--new") newPath = value();
        else if (a == "--blocks") blocks = number();
        else if (a == "--seed") seed = number();
        else if (a == "-h" || a == "--help") usage(nullptr);
        else usage(("unknown option " + a).c_str());
    }
    if (oldPath.empty() || newPath.empty()) usage("--old and --new are required");

    try {
        spindrift::Module oldModule(oldPath), newModule(newPath);
        // Equal addresses mean the loader gave both names one copy of the module, and comparing it
        // with itself would prove nothing.
        if (oldModule.symbol("GetFxPackage") == newModule.symbol("GetFxPackage")) {
            std::fprintf(stderr, "module_diff: %s and %s loaded as one copy (the same file?)\n",
                         oldPath.c_str(), newPath.c_str());
            return 2;
        }
        // The scenario draws on the maximum values of the old module alone, and both modules get
        // the same actions. The seed is cut to 32 bits, so 4294967297 runs the same scenario as 1.
        spindrift_test::RandomScenario scenario(static_cast<uint32_t>(seed),
                                                spindrift_test::max_values(oldModule));
        std::vector<spindrift_test::HostAction> actions;
        std::array<float, spindrift_test::kInputSamples> blockA, blockB;
        Difference d;
        long long done = 0, sessions = 0;
        // Each session starts two fresh instances with the same options. The block count runs
        // across sessions, so the last session may be cut short.
        while (done < blocks) {
            const spindrift_test::Session session = scenario.next_session();
            ++sessions;
            const spindrift::InstanceOptions options{session.delayBytes, 1.0f};
            Instance a(oldModule, options), b(newModule, options);
            a.recordCalls(true);
            b.recordCalls(true);
            a.start(session.start);
            b.start(session.start);
            // Checks what starting did before any block runs, so a difference there is not blamed
            // on the first block.
            bool same = compare_calls(a, b, d) && compare_slots(a, b, d);
            // A break skips both increments, so done is still the zero-based number of the failing
            // block when it is reported: 2 for the third block of the run.
            for (int64_t n = 0; same && n < session.blocks && done < blocks; ++n, ++done) {
                scenario.next_block(actions, blockA.data());
                // process works in place, overwriting the input with the output, so the second
                // module needs its own copy before the first one runs.
                blockB = blockA;
                for (const auto& act : actions) {
                    spindrift_test::apply(a, act);
                    spindrift_test::apply(b, act);
                }
                a.process(blockA.data());
                b.process(blockB.data());
                for (int i = 0; same && i < spindrift_test::kInputSamples; ++i) {
                    const uint32_t x = std::bit_cast<uint32_t>(blockA[i]);
                    const uint32_t y = std::bit_cast<uint32_t>(blockB[i]);
                    if (x != y) {
                        d = {"output sample " + std::to_string(i), hex32(x), hex32(y)};
                        same = false;
                    }
                }
                // The short-circuit keeps the first difference found, with output samples ahead of
                // host calls and slots. Later checks cannot overwrite it.
                same = same && compare_calls(a, b, d) && compare_slots(a, b, d);
                // The memory is also compared at a session's end, before its instances go away. A
                // session of 300 blocks is checked after blocks 256 and 300.
                const bool last = n + 1 == session.blocks || done + 1 == blocks;
                if (same && (n % 256 == 255 || last)) same = compare_memory(a, b, d);
                if (!same) break;
                if ((done + 1) % 100000 == 0)
                    std::fprintf(stderr, "module_diff: %lld of %lld blocks the same\n", done + 1,
                                 blocks);
            }
            if (!same) {
                // The verdict goes to stdout, while progress and errors go to stderr. The seed is
                // printed so that the same run can be repeated.
                std::printf(
                    "DIFFERENT at block %lld (session %lld, seed %lld): %s\n  old %s: %s\n  new "
                    "%s: %s\n",
                    done, sessions, seed, d.what.c_str(), oldPath.c_str(), d.oldValue.c_str(),
                    newPath.c_str(), d.newValue.c_str());
                return 1;
            }
        }
        std::printf(
            "same: %lld blocks in %lld sessions of seed %lld, every output bit, slot, host call "
            "and delay-memory byte\n",
            done, sessions, seed);
    } catch (const std::exception& e) {
        // A failure that throws, such as in loading a module, ends with 2, so a caller can tell it
        // from a real difference.
        std::fprintf(stderr, "module_diff: %s\n", e.what());
        return 2;
    }
    return 0;
}
