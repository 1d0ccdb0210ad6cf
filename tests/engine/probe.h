// The stand-in module and helpers that let a test play the module's part.
#pragma once

#include <array>

#include "engine/engine.h"

namespace probe {

using spindrift::Instance;
using spindrift::Module;

// The stand-in module with its hooks; the hooks are cleared again on exit.
struct Probe {
    Module module{PROBE_PATH};
    FxRoutine& initHook = hook("probe_init_hook");
    FxRoutine& processHook = hook("probe_process_hook");
    FxRoutine& muteHook = hook("probe_mute_hook");
    void (*&editHook)(int, FxInstance*, FxHost*) =
        *static_cast<void (**)(int, FxInstance*, FxHost*)>(module.symbol("probe_edit_hook"));

    ~Probe() {
        initHook = processHook = muteHook = nullptr;
        editHook = nullptr;
    }

private:
    FxRoutine& hook(const char* name) { return *static_cast<FxRoutine*>(module.symbol(name)); }
};

inline std::array<float, spindrift::kBlockSamples> silence() { return {}; }

inline void run_blocks(Instance& inst, int blocks) {
    auto block = silence();
    for (int b = 0; b < blocks; ++b) inst.process(block.data());
}

}  // namespace probe
