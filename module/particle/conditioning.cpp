/*
 * Carries the two input equaliser sections between their slots and lanes 0 and 1 of the filter
 * lanes, so that their histories run on from block to block.
 */
#include "conditioning.h"

SPINDRIFT_ISA_BEGIN

using filter_lanes::kConditioning;

void load_conditioning(FilterLanes& lanes, const FxInstance* instance) {
    const FxSlot* params = instance->paramBlock->slot;
    const FxSlot* state = instance->stateBlock->slot;
    set_lane(lanes, 0, kConditioning, load_biquad(params, param::inputEqA),
             load_history(state, state::inputEqHistA));
    set_lane(lanes, 1, kConditioning, load_biquad(params, param::inputEqB),
             load_history(state, state::inputEqHistB));
}

void store_conditioning(const FilterLanes& lanes, FxInstance* instance) {
    FxSlot* state = instance->stateBlock->slot;
    // Only the histories go back; the coefficients are read afresh from the parameter block at
    // each load.
    store_history(state, state::inputEqHistA, lane_history(lanes, 0, kConditioning));
    store_history(state, state::inputEqHistB, lane_history(lanes, 1, kConditioning));
}

SPINDRIFT_ISA_END
