/*
 * Reads a 64-bit little-endian ELF file into memory and checks its dynamic interface against a
 * list of expected exports. The File constructor does all the parsing: headers first, then
 * sections with copies of their bytes, then the dynamic symbols, throwing when a structure lies
 * outside the file. The queries work on those copies and do not go back to disk.
 * interface_problems combines them into readable messages, and an empty list means the interface
 * matches.
 */
#include "elf_file.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace elf {

namespace {

template <class T>
T read_at(const std::vector<uint8_t>& image, uint64_t offset) {
    if (offset + sizeof(T) > image.size()) throw std::runtime_error("ELF read out of bounds");
    T v;
    // Copied rather than cast, because an offset taken from the file need not be aligned for T.
    std::memcpy(&v, image.data() + offset, sizeof v);
    return v;
}

// An offset may point into the middle of an entry: in a table holding NUL, "abc", NUL, offset 1
// gives "abc" and offset 2 gives "bc". A last string without a terminator ends at the table's end.
std::string string_at(const std::vector<uint8_t>& table, uint64_t offset) {
    if (offset >= table.size()) throw std::runtime_error("ELF string out of bounds");
    const auto* begin = reinterpret_cast<const char*>(table.data() + offset);
    return std::string(begin, strnlen(begin, table.size() - offset));
}

const char* type_name(unsigned type) {
    switch (type) {
        case STT_FUNC:
            return "FUNC";
        case STT_OBJECT:
            return "OBJECT";
        case STT_NOTYPE:
            return "NOTYPE";
        default:
            return "other";
    }
}

}  // namespace

File::File(const std::string& path) {
    // In one read: byte by byte, a sanitizer build's 19 MB module took 30 s.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw std::runtime_error("cannot open " + path);
    // The stream was opened at its end, so tellg gives the file size; the seek back to 0 is needed
    // before reading.
    image_.resize(size_t(in.tellg()));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(image_.data()), std::streamsize(image_.size())))
        throw std::runtime_error("cannot read " + path);
    // A file shorter than the header fails here with the out-of-bounds error, before the magic is
    // looked at.
    header_ = read_at<Elf64_Ehdr>(image_, 0);
    if (std::memcmp(header_.e_ident, ELFMAG, SELFMAG) != 0 ||
        header_.e_ident[EI_CLASS] != ELFCLASS64 || header_.e_ident[EI_DATA] != ELFDATA2LSB) {
        throw std::runtime_error(path + " is not a 64-bit little-endian ELF file");
    }
    // The stride is the entry size stated in the file. With e_phoff 64 and e_phentsize 56, entry 2
    // is read at 64 + 2 * 56 = 176.
    for (unsigned i = 0; i < header_.e_phnum; ++i) {
        segments_.push_back(
            read_at<Elf64_Phdr>(image_, header_.e_phoff + uint64_t{i} * header_.e_phentsize));
    }
    // All headers are collected before any section is built, since the names live in a section
    // that may come last in the table.
    std::vector<Elf64_Shdr> headers;
    for (unsigned i = 0; i < header_.e_shnum; ++i) {
        headers.push_back(
            read_at<Elf64_Shdr>(image_, header_.e_shoff + uint64_t{i} * header_.e_shentsize));
    }
    auto contents = [&](const Elf64_Shdr& h) {
        // Such a section, .bss for example, takes no room in the file; its sh_size is a memory
        // size and must not be used to slice the image.
        if (h.sh_type == SHT_NOBITS) return std::vector<uint8_t>{};
        if (h.sh_offset + h.sh_size > image_.size()) throw std::runtime_error("bad section");
        return std::vector<uint8_t>(image_.begin() + long(h.sh_offset),
                                    image_.begin() + long(h.sh_offset + h.sh_size));
    };
    // A file without section headers ends here, as at() throws on the empty list.
    const std::vector<uint8_t> names = contents(headers.at(header_.e_shstrndx));
    for (const Elf64_Shdr& h : headers)
        sections_.push_back({string_at(names, h.sh_name), h, contents(h)});

    const Section* dynsym = section(".dynsym");
    if (dynsym == nullptr) return;
    // sh_link is a section index. It can be used directly because sections_ has the same order as
    // the header table.
    const std::vector<uint8_t>& strings = sections_.at(dynsym->header.sh_link).bytes;
    // Starts at the second entry because ELF reserves symbol 0 as an empty one.
    for (uint64_t at = sizeof(Elf64_Sym); at < dynsym->bytes.size(); at += sizeof(Elf64_Sym)) {
        const auto s = read_at<Elf64_Sym>(dynsym->bytes, at);
        dynsyms_.push_back({string_at(strings, s.st_name), ELF64_ST_TYPE(s.st_info),
                            ELF64_ST_BIND(s.st_info), ELF64_ST_VISIBILITY(s.st_other), s.st_shndx,
                            s.st_value, s.st_size});
    }
}

// The first section of that name wins. The pointer leads into sections_, so it is good only as
// long as this File is.
const Section* File::section(const std::string& name) const {
    for (const Section& s : sections_) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

std::vector<Elf64_Dyn> File::dynamic() const {
    std::vector<Elf64_Dyn> entries;
    const Section* d = section(".dynamic");
    if (d == nullptr) return entries;
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= d->bytes.size(); at += sizeof(Elf64_Dyn)) {
        const auto e = read_at<Elf64_Dyn>(d->bytes, at);
        // DT_NULL ends the table; the section may hold spare entries after it, and these are left
        // out along with the terminator.
        if (e.d_tag == DT_NULL) break;
        entries.push_back(e);
    }
    return entries;
}

std::string File::dynamic_string(uint64_t offset) const {
    const Section* strings = section(".dynstr");
    if (strings == nullptr) throw std::runtime_error("no .dynstr");
    return string_at(strings->bytes, offset);
}

std::vector<std::string> File::needed() const {
    std::vector<std::string> out;
    for (const Elf64_Dyn& e : dynamic()) {
        if (e.d_tag == DT_NEEDED) out.push_back(dynamic_string(e.d_un.d_val));
    }
    return out;
}

// An absent DT_SONAME gives an empty string, not an error.
std::string File::soname() const {
    for (const Elf64_Dyn& e : dynamic()) {
        if (e.d_tag == DT_SONAME) return dynamic_string(e.d_un.d_val);
    }
    return "";
}

std::vector<std::string> interface_problems(const File& file, const std::vector<Export>& expected) {
    std::vector<std::string> problems;
    // Any dependency counts as a problem; there is no list of permitted ones.
    for (const std::string& n : file.needed()) problems.push_back("DT_NEEDED " + n);
    std::vector<bool> found(expected.size(), false);
    for (const Symbol& s : file.dynamicSymbols()) {
        if (s.binding == STB_LOCAL) continue;
        // An undefined symbol is an import, so it is reported even if its name is on the expected
        // list, and it does not count as found.
        if (s.section == SHN_UNDEF) {
            problems.push_back("undefined symbol " + s.name);
            continue;
        }
        size_t i = 0;
        while (i < expected.size() && expected[i].name != s.name) ++i;
        if (i == expected.size()) {
            problems.push_back("unexpected export " + s.name);
            continue;
        }
        // Marked before the checks below, so a symbol of the wrong type is reported for that and
        // not as missing too.
        found[i] = true;
        if (s.type != expected[i].type) {
            problems.push_back(s.name + " is " + type_name(s.type) + ", expected " +
                               type_name(expected[i].type));
        }
        // Catches weak symbols and protected ones, which have the right name but different linking
        // rules.
        if (s.visibility != STV_DEFAULT || s.binding != STB_GLOBAL) {
            problems.push_back(s.name + " is not a plain global symbol");
        }
    }
    for (size_t i = 0; i < expected.size(); ++i) {
        if (!found[i]) problems.push_back("missing export " + expected[i].name);
    }
    return problems;
}

}  // namespace elf
