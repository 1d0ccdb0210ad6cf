// Module: the module's package, checked once loaded (engine_loader.cpp, or
// engine_linked.cpp where the module is linked in).
#include <string>

#include "engine_impl.h"

namespace spindrift {

namespace {

using GetFxPackageFn = void (*)(FxPackage*);

constexpr int kEntryRecord = fxparam::kEntry;

}  // namespace

// The result is the position in kParamNames. The match is exact, case included, and an unknown
// name gives -1.
int param_index(const std::string& name) {
    for (size_t i = 0; i < kParamNames.size(); ++i) {
        if (name == kParamNames[i]) return static_cast<int>(i);
    }
    return -1;
}

// The handle is opened before the body runs, because symbol lookup needs it. When refuse throws,
// the members already built are destroyed, handle_ among them.
Module::Module(const std::string& path) : path_(path), handle_(detail::load_module(path)) {
    const auto getPackage = fn<GetFxPackageFn>("GetFxPackage");
    auto refuse = [&](const std::string& why) {
        throw ModuleError("not a Spindrift module: " + path + ": " + why);
    };
    if (getPackage == nullptr) refuse("it has no GetFxPackage");
    getPackage(&package_);
    // The count must match exactly: text() bounds its index by fxparam::kCount, not by what the
    // package reports.
    if (package_.paramCount != fxparam::kCount) {
        refuse("GetFxPackage reports " + std::to_string(package_.paramCount) + " parameters, not " +
               std::to_string(fxparam::kCount));
    }
    // This comes before the first desc() call, which needs the descriptors.
    if (package_.params == nullptr) refuse("GetFxPackage gives no parameter descriptors");
    const FxParamDesc& entry = desc(kEntryRecord);
    if (entry.editRoutine == nullptr) refuse("its entry record has no initialiser");
    if (entry.processRoutine == nullptr) refuse("its entry record has no process routine");
}

std::string Module::text(int index, int32_t value) const {
    const bool known = index >= 0 && index < static_cast<int>(fxparam::kCount);
    // The text routines do not bound the value: only 0..maxValue is theirs.
    if (!known || desc(index).textRoutine == nullptr || value < 0 || value > desc(index).maxValue) {
        // An unknown index, a missing routine or an out-of-range value yields the plain decimal
        // number.
        return std::to_string(value);
    }
    // The routine is given no length, so a label must fit in 15 characters plus its terminator.
    char out[16] = {};
    desc(index).textRoutine(static_cast<uint32_t>(value), out);
    return out;
}

}  // namespace spindrift
