// Glides of parameter-block slots.
//
// rampTo is a straight line over `span` frames, rampRate a move of `span` per
// frame that stops exactly at the target. Both are computed from the frames
// since the glide started, in double, and rounded once to float.
#include <bit>

#include "engine_impl.h"

namespace spindrift::detail {

// -1 marks a slot without a glide. glides_ needs no such marking, since only its first count_
// entries are read.
GlideSet::GlideSet() { indexOf_.fill(-1); }

// A NaN span also fails the test span > 0 and so arrives at once.
void GlideSet::start(FxSlot* slots, int slot, Kind kind, float target, float span) {
    // A glide that cannot move (no time, no positive rate) arrives at once.
    if (!(span > 0.0f)) {
        // The old glide has to go before the store. If its last written bits happened to equal the
        // new target, overwritten() would not notice the store and the old glide would move on.
        if (gliding(slot)) remove_at(indexOf_[slot]);
        slots[slot].f = target;
        return;
    }
    // A slot that already glides keeps its position, so count_ never exceeds the number of slots
    // and glides_ cannot overflow.
    int position = indexOf_[slot];
    if (position < 0) {
        position = count_++;
        indexOf_[slot] = static_cast<int16_t>(position);
    }
    // lastBits starts as the slot's present bits; otherwise the first pass would take the glide
    // for overwritten and drop it.
    glides_[position] = Glide{slot, kind, slots[slot].f, target, span, 0, slots[slot].u};
}

bool GlideSet::done_after(const Glide& g, uint64_t frames) {
    const double n = static_cast<double>(frames);
    if (g.kind == Kind::line) return n >= g.span;
    const double distance = static_cast<double>(g.to) - g.from;
    // With from 1, to 0 and a rate of 0.25 the distance is -1, and the glide is done from frame 4
    // on, as 0.25 * 4 >= 1.
    return g.span * n >= (distance < 0 ? -distance : distance);
}

float GlideSet::value_after(const Glide& g, uint64_t frames) {
    // Arrival returns the target itself, so no rounding of the formulas below can leave the slot
    // slightly off it.
    if (done_after(g, frames)) return g.to;
    const double from = g.from;
    const double n = static_cast<double>(frames);
    if (g.kind == Kind::line)
        return static_cast<float>(from + (static_cast<double>(g.to) - from) * (n / g.span));
    const double moved = g.span * n;
    // The rate carries no sign; the direction comes from comparing target and start.
    return static_cast<float>(g.to < g.from ? from - moved : from + moved);
}

bool GlideSet::overwritten(const FxSlot* slots, const Glide& g) const {
    // Bits are compared, not floats: a NaN would differ from itself, and 0.0 would equal -0.0. A
    // store of the very same bits goes unnoticed.
    return slots[g.slot].u != g.lastBits;
}

void GlideSet::write_values(FxSlot* slots, uint64_t extraFrames, bool dropArrived) {
    int i = 0;
    while (i < count_) {
        Glide& g = glides_[i];
        if (overwritten(slots, g)) {
            // remove_at() moves the last glide into position i, so i stays put and that glide is
            // handled next.
            remove_at(i);
            continue;
        }
        const uint64_t frames = g.elapsed + extraFrames;
        slots[g.slot].f = value_after(g, frames);
        if (dropArrived && done_after(g, frames)) {
            remove_at(i);
            continue;
        }
        g.lastBits = slots[g.slot].u;
        ++i;
    }
}

void GlideSet::tick(FxSlot* slots, int frame) {
    // Frame 0 takes the value one frame into the block, and the last frame the value a full block
    // in, which is what advance() writes afterwards. Arrived glides are kept here because another
    // pass over the same block may begin again at an earlier frame.
    const int clamped = frame < 0 ? 0 : (frame >= kBlockFrames ? kBlockFrames - 1 : frame);
    write_values(slots, static_cast<uint64_t>(clamped) + 1, false);
}

void GlideSet::advance(FxSlot* slots, int frames) {
    // elapsed moves first, so the write below needs no extra frames.
    for (int i = 0; i < count_; ++i) glides_[i].elapsed += static_cast<uint64_t>(frames);
    write_values(slots, 0, true);
}

void GlideSet::release(int first, int last) {
    int i = 0;
    while (i < count_) {
        if (glides_[i].slot >= first && glides_[i].slot <= last) {
            remove_at(i);
            continue;
        }
        ++i;
    }
}

void GlideSet::clear() {
    while (count_ > 0) remove_at(count_ - 1);
}

float GlideSet::target(int slot) const { return gliding(slot) ? glides_[indexOf_[slot]].to : 0.0f; }

// Constant-time removal: the last glide fills the gap and its index entry follows it. The order of
// glides_ therefore means nothing, and loops that remove must look at the same position again.
void GlideSet::remove_at(int position) {
    indexOf_[glides_[position].slot] = -1;
    --count_;
    if (position != count_) {
        glides_[position] = glides_[count_];
        indexOf_[glides_[position].slot] = static_cast<int16_t>(position);
    }
}

}  // namespace spindrift::detail
