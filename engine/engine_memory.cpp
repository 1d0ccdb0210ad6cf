// Guarded regions: the usable bytes end exactly where a PROT_NONE page begins.
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "engine_impl.h"

namespace spindrift::detail {

namespace {

size_t page_bytes() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// Integer arithmetic, so `to` must not be zero. With 4096-byte pages, 5000 becomes 8192 and 4096
// stays 4096.
size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

GuardedRegion::GuardedRegion(size_t bytes) : size_(bytes) {
    const size_t page = page_bytes();
    // A request for zero bytes still maps one usable page, and data_ then equals the guard's
    // address.
    const size_t usable = round_up(bytes == 0 ? 1 : bytes, page);
    mappingBytes_ = usable + page;
    mapping_ =
        mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        throw EngineError("cannot map " + std::to_string(bytes) +
                          " bytes of instance memory: " + std::strerror(errno));
    }
    uint8_t* guard = static_cast<uint8_t*>(mapping_) + usable;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        // The destructor does not run for an object whose constructor throws, so the mapping is
        // released by hand.
        munmap(mapping_, mappingBytes_);
        mapping_ = nullptr;
        throw EngineError("cannot protect the guard page after " + std::to_string(bytes) +
                          " bytes of instance memory: " + std::strerror(errno));
    }
    // With 4096-byte pages, 5000 bytes start 3192 into the mapping, so byte 5000 is the guard's
    // first. The start is only as aligned as the size allows.
    data_ = guard - bytes;
}

GuardedRegion::~GuardedRegion() {
    if (mapping_ != nullptr) munmap(mapping_, mappingBytes_);
}

// The assignment reads mapping_ before setting it, so the members need their null defaults here.
GuardedRegion::GuardedRegion(GuardedRegion&& other) noexcept { *this = std::move(other); }

GuardedRegion& GuardedRegion::operator=(GuardedRegion&& other) noexcept {
    if (this != &other) {
        if (mapping_ != nullptr) munmap(mapping_, mappingBytes_);
        // Nulling the source keeps its destructor from unmapping the region now owned here.
        mapping_ = std::exchange(other.mapping_, nullptr);
        mappingBytes_ = std::exchange(other.mappingBytes_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

}  // namespace spindrift::detail
