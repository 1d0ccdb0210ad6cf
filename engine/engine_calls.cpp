// ServiceCall: the readable, exact form of a recorded host service call.
#include <dlfcn.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "engine.h"

namespace spindrift {

namespace {

// Argument order of each service: S a slot (or address), i an integer,
// f a float, r a routine, p a pointer. Results are shown after "->".
struct Signature {
    const char* name;
    const char* args;
    bool floatResult;
};

// clang-format off
constexpr Signature kSignatures[] = {
    {"rampTo", "Siff", false},     {"rampRate", "Siff", false},
    {"rampTick", "i", false},       {"postDelayed", "rii", false},
    {"postDelayedHost", "riip", false}, {"notifyOff", "pp", false},
    {"instanceBusy", "i", false},   {"mapCurve", "iiiff", true},
    {"hostBusy", "", false},        {"getParam", "ii", false},
    {"copyMem", "Spi", false},      {"fillMem", "Sii", false},
    {"power", "ff", true},
};
// clang-format on

std::string hex_bits(float v) {
    char buf[16];
    // The bits are printed as they are, so 1.0f gives "0x3F800000" and floats that differ only in
    // their last bit stay distinguishable in a recorded call.
    std::snprintf(buf, sizeof buf, "0x%08X", std::bit_cast<uint32_t>(v));
    return buf;
}

std::string pointer(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// dladdr reports the nearest symbol at or below an address. The name is used only when that symbol
// starts exactly at p, so an address inside a routine, or one without a symbol, is printed as a
// pointer instead of under a neighbour's name.
std::string routine_name(const void* p) {
    Dl_info info{};
    if (dladdr(p, &info) != 0 && info.dli_sname != nullptr && info.dli_saddr == p) {
        return info.dli_sname;
    }
    return pointer(p);
}

// Linear search by text. A name without an entry gives nullptr, and str() then prints it with
// empty parentheses.
const Signature* signature_of(const std::string& name) {
    for (const Signature& s : kSignatures) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

}  // namespace

// Walks the service's letters with a separate cursor for each argument vector, so "Siff" takes the
// slot, ints[0], floats[0] and floats[1]. A vector shorter than the signature gives "?" or a null
// pointer, not a read past its end.
std::string ServiceCall::str() const {
    const Signature* sig = signature_of(name);
    std::string out = name + "(";
    size_t ni = 0, nf = 0, np = 0;
    bool first = true;
    for (const char* a = sig ? sig->args : ""; *a != 0; ++a) {
        if (!first) out += ", ";
        first = false;
        switch (*a) {
            case 'S':
                out += slot >= 0 ? "slot " + std::to_string(slot)
                                 : pointer(np < ptrs.size() ? ptrs[np] : nullptr);
                // The pointer cursor moves on even when a slot number was printed: the destination
                // address keeps its place in ptrs, and the 'p' of copyMem's "Spi" then reads
                // ptrs[1].
                ++np;
                break;
            case 'i':
                out += ni < ints.size() ? std::to_string(ints[ni]) : "?";
                ++ni;
                break;
            case 'f':
                out += nf < floats.size() ? hex_bits(floats[nf]) : "?";
                ++nf;
                break;
            case 'r':
                out += routine_name(np < ptrs.size() ? ptrs[np] : nullptr);
                ++np;
                break;
            case 'p':
                out += pointer(np < ptrs.size() ? ptrs[np] : nullptr);
                ++np;
                break;
        }
    }
    out += ")";
    if (hasResult) {
        out += " -> ";
        // A name without a signature falls to the integer form, which cuts off any fraction of the
        // result.
        out += sig && sig->floatResult ? hex_bits(static_cast<float>(result))
                                       : std::to_string(static_cast<int64_t>(result));
    }
    return out;
}

std::vector<ServiceCall> without_ticks(const std::vector<ServiceCall>& calls) {
    std::vector<ServiceCall> kept;
    for (const ServiceCall& c : calls) {
        if (c.name != "rampTick") kept.push_back(c);
    }
    return kept;
}

}  // namespace spindrift
