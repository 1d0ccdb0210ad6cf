// The module file, through the real dynamic loader.
#include <dlfcn.h>

#include "engine_impl.h"

namespace spindrift {

void Module::Unload::operator()(void* handle) const { dlclose(handle); }

void* Module::symbol(const char* name) const { return dlsym(handle_.get(), name); }

namespace detail {

void* load_module(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw ModuleError("cannot load module " + path + ": " + (why ? why : "unknown error"));
    }
    return handle;
}

}  // namespace detail

}  // namespace spindrift
