// The module linked into the same program (wasm, which has no dynamic
// loader): nothing is loaded, and the module's entry is the one name there is
// to find; the host reaches everything else through the package it returns.
#include <cstring>

#include "engine_impl.h"
#include "exports.h"

namespace spindrift {

void Module::Unload::operator()(void*) const {}

void* Module::symbol(const char* name) const {
    if (std::strcmp(name, "GetFxPackage") == 0) return reinterpret_cast<void*>(&GetFxPackage);
    return nullptr;
}

namespace detail {

void* load_module(const std::string&) { return nullptr; }

}  // namespace detail

}  // namespace spindrift
