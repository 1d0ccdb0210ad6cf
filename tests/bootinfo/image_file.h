// The built bootinfo image, as bytes from the file and as a copy mapped
// executable at a chosen address, with its routines found by symbol.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bootinfo/efi.h"

namespace bootinfo_test {

// The image file's size, which the layout fixes.
inline constexpr size_t kImageSize = 0x2200;
// Where the dynamic section's RVA is kept in the file.
inline constexpr size_t kDynamicRvaWord = 0x2000;

std::vector<uint8_t> read_image_file();

// RVA of a symbol of the linked image (from the symbol list next to it).
uint64_t symbol_rva(const std::string& name);

template <typename T>
T read_le(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <typename T>
void write_le(std::vector<uint8_t>& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A copy of the image bytes in fresh RWX memory at exactly `address`
// (page-aligned), as firmware would place it.
class MappedImage {
public:
    MappedImage(const std::vector<uint8_t>& bytes, uintptr_t address);
    ~MappedImage();
    MappedImage(const MappedImage&) = delete;
    MappedImage& operator=(const MappedImage&) = delete;

    uint8_t* base() const { return base_; }
    uint64_t word(uint64_t rva) const;

    template <typename Fn>
    Fn routine(const std::string& name) const {
        return reinterpret_cast<Fn>(base_ + symbol_rva(name));
    }

    using Entry = EFI_STATUS (*)(EFI_HANDLE, EFI_SYSTEM_TABLE*);
    Entry entry() const;

private:
    uint8_t* base_ = nullptr;
    size_t length_ = 0;
};

// Page-aligned load addresses that differ in every address bit group the
// image could wrongly depend on.
std::vector<uintptr_t> load_addresses();

}  // namespace bootinfo_test
