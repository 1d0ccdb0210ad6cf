// Guarded regions in wasm's linear memory, which has no pages to protect:
// the usable bytes are followed by guard bytes of a known pattern, and
// intact() tells whether they still hold it. A read past the end goes
// unnoticed, and so does a write of the pattern's own byte; any other write
// into the guard is found after the call that made it. The linear memory is
// sized once at start-up and never grows, so every region is allocated
// before the first block.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "engine_impl.h"

namespace spindrift::detail {

namespace {

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuardByte = 0xA5;
constexpr size_t kAlignment = 64;

}  // namespace

GuardedRegion::GuardedRegion(size_t bytes) : size_(bytes) {
    mappingBytes_ = (bytes + kGuardBytes + kAlignment - 1) / kAlignment * kAlignment;
    mapping_ = std::aligned_alloc(kAlignment, mappingBytes_);
    if (mapping_ == nullptr) {
        throw EngineError("cannot allocate " + std::to_string(bytes) +
                          " bytes of instance memory: the linear memory is full");
    }
    // The usable bytes end where the guard begins, as they end at a page on
    // the other builds; the guard runs to the allocation's end.
    uint8_t* end = static_cast<uint8_t*>(mapping_) + mappingBytes_ - kGuardBytes;
    data_ = end - bytes;
    std::memset(mapping_, 0, mappingBytes_ - kGuardBytes);
    std::memset(end, kGuardByte, kGuardBytes);
}

GuardedRegion::~GuardedRegion() { std::free(mapping_); }

GuardedRegion::GuardedRegion(GuardedRegion&& other) noexcept { *this = std::move(other); }

GuardedRegion& GuardedRegion::operator=(GuardedRegion&& other) noexcept {
    if (this != &other) {
        std::free(mapping_);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappingBytes_ = std::exchange(other.mappingBytes_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool GuardedRegion::intact() const {
    if (mapping_ == nullptr) return true;
    const uint8_t* guard = data_ + size_;
    for (size_t i = 0; i < kGuardBytes; ++i) {
        if (guard[i] != kGuardByte) return false;
    }
    return true;
}

}  // namespace spindrift::detail
