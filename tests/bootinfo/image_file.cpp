/*
 * Supplies the tests with the built image, either as plain bytes or as an executable copy at an
 * address the test picks. The bytes may be patched before they are mapped. The mapping is a flat
 * copy, so a file offset, an RVA and an offset from the mapped base are the same number, and a
 * routine is found by adding its symbol's RVA to that base.
 */
#include "image_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace bootinfo_test {

std::vector<uint8_t> read_image_file() {
    std::ifstream in(BOOTINFO_IMAGE_PATH, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " BOOTINFO_IMAGE_PATH);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint64_t symbol_rva(const std::string& name) {
    // Parsed once, on the first call. A line with fewer than three fields is skipped, and an
    // unreadable file leaves the table empty, so it shows up as a missing symbol.
    static const std::map<std::string, uint64_t> symbols = [] {
        std::map<std::string, uint64_t> table;
        std::ifstream in(BOOTINFO_SYMBOLS_PATH);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string address, type, symbol;
            if (fields >> address >> type >> symbol) {
                table[symbol] = std::stoull(address, nullptr, 16);
            }
        }
        return table;
    }();
    auto found = symbols.find(name);
    if (found == symbols.end()) {
        throw std::runtime_error("no symbol " + name + " in " BOOTINFO_SYMBOLS_PATH);
    }
    return found->second;
}

MappedImage::MappedImage(const std::vector<uint8_t>& bytes, uintptr_t address) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: 0x2200 bytes with 4 KiB pages become 0x3000.
    length_ = (bytes.size() + page - 1) / page * page;
    // MAP_FIXED_NOREPLACE fails rather than overwrite an existing mapping. A kernel that does not
    // know the flag takes the address as a hint and may map elsewhere, hence the comparison with
    // the requested address.
    void* at = mmap(reinterpret_cast<void*>(address), length_, PROT_READ | PROT_WRITE | PROT_EXEC,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (at == MAP_FAILED || reinterpret_cast<uintptr_t>(at) != address) {
        if (at != MAP_FAILED) {
            munmap(at, length_);
        }
        std::ostringstream message;
        message << "cannot map the image at 0x" << std::hex << address << " (errno " << std::dec
                << errno << ")";
        throw std::runtime_error(message.str());
    }
    base_ = static_cast<uint8_t*>(at);
    std::memcpy(base_, bytes.data(), bytes.size());
    // The code was just written as data, and on AArch64 the instruction cache need not see it
    // until it is synchronised.
    __builtin___clear_cache(reinterpret_cast<char*>(base_),
                            reinterpret_cast<char*>(base_ + length_));
}

MappedImage::~MappedImage() { munmap(base_, length_); }

uint64_t MappedImage::word(uint64_t rva) const {
    uint64_t value;
    std::memcpy(&value, base_ + rva, sizeof value);
    return value;
}

MappedImage::Entry MappedImage::entry() const {
    // AddressOfEntryPoint in the optional header.
    uint32_t entry_rva;
    std::memcpy(&entry_rva, base_ + 0x58 + 16, sizeof entry_rva);
    return reinterpret_cast<Entry>(base_ + entry_rva);
}

std::vector<uintptr_t> load_addresses() {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return {
        0x10000000,                // low, 256 MiB aligned
        0x3f00000000 + 37 * page,  // high (below 2^38), only page-aligned
        0x123450000 + page,        // above 4 GiB, odd page number
    };
}

}  // namespace bootinfo_test
