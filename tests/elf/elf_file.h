// A small reader of 64-bit little-endian ELF shared objects: the header, the
// sections, the dynamic section and the dynamic symbols.
#pragma once

#include <elf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace elf {

struct Section {
    std::string name;
    Elf64_Shdr header;
    std::vector<uint8_t> bytes;  // empty for SHT_NOBITS
};

struct Symbol {
    std::string name;
    unsigned type;     // STT_FUNC, STT_OBJECT, ...
    unsigned binding;  // STB_GLOBAL, STB_LOCAL, ...
    unsigned visibility;
    uint16_t section;  // SHN_UNDEF when undefined
    uint64_t value;
    uint64_t size;
};

class File {
public:
    explicit File(const std::string& path);  // throws std::runtime_error

    const Elf64_Ehdr& header() const { return header_; }
    const std::vector<Elf64_Phdr>& segments() const { return segments_; }
    const Section* section(const std::string& name) const;  // nullptr when absent
    const std::vector<Section>& sections() const { return sections_; }
    std::vector<std::string> needed() const;  // DT_NEEDED entries
    std::string soname() const;               // "" when absent
    const std::vector<Symbol>& dynamicSymbols() const { return dynsyms_; }

private:
    std::string dynamic_string(uint64_t offset) const;
    std::vector<Elf64_Dyn> dynamic() const;

    std::vector<uint8_t> image_;
    Elf64_Ehdr header_{};
    std::vector<Elf64_Phdr> segments_;
    std::vector<Section> sections_;
    std::vector<Symbol> dynsyms_;
};

// What a shared object exports, by name and symbol type.
struct Export {
    std::string name;
    unsigned type;
};

// Every way the file's dynamic interface differs from exactly `expected`:
// a missing or unexpected export, a wrong symbol type, an undefined dynamic
// symbol, a DT_NEEDED entry. Empty when it matches.
std::vector<std::string> interface_problems(const File& file, const std::vector<Export>& expected);

}  // namespace elf
