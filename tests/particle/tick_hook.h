// A stand-in for the engine's rampTick, for tests that play a host whose
// slots or buffer address change between ticks.
#pragma once

#include <functional>

#include "engine/engine.h"

namespace particle_test {

// Stands in front of the engine's rampTick: after the engine's own tick it
// runs onTick(n, frame), n counting the block's ticks from 0 (the Arena's
// 0..63, then pass 1's, then pass 2's), so that a test can play a host whose
// slots and buffer address change at every tick.
class TickHook {
public:
    explicit TickHook(spindrift::Instance& instance) : host_(instance.host()) {
        engineTick_ = host_->rampTick;
        active_ = this;
        host_->rampTick = &TickHook::tick;
    }
    ~TickHook() {
        host_->rampTick = engineTick_;
        active_ = nullptr;
    }
    void start_block() { n_ = 0; }

    std::function<void(int n, int frame)> onTick;

private:
    static void tick(int32_t frame) {
        TickHook& self = *active_;
        spindrift::engineRampTick()(frame);
        if (self.onTick) self.onTick(self.n_, frame);
        ++self.n_;
    }

    static inline TickHook* active_ = nullptr;
    FxHost* host_;
    FxRampTickFn engineTick_;
    int n_ = 0;
};

}  // namespace particle_test
