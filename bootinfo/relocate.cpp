// Applies the R_AARCH64_RELATIVE entries that the dynamic section lists,
// relative to where the image actually sits.
#include "bootinfo.h"

namespace {

struct RelocationTable {
    uintptr_t address = 0;
    uint64_t size = 0;
    uint64_t entry_size = 0;
};

// Later entries override earlier ones; tags other than these three are skipped.
RelocationTable find_relocation_table(uint8_t* base, const Elf64_Dyn* dynamic) {
    RelocationTable table;
    for (const Elf64_Dyn* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
        switch (entry->d_tag) {
            case DT_RELA:
                table.address = reinterpret_cast<uintptr_t>(base) + entry->d_val;
                break;
            case DT_RELASZ:
                table.size = entry->d_val;
                break;
            case DT_RELAENT:
                table.entry_size = entry->d_val;
                break;
            default:
                break;
        }
    }
    return table;
}

void apply_relocation(uint8_t* base, const Elf64_Rela& rela) {
    if (static_cast<uint32_t>(rela.r_info) != R_AARCH64_RELATIVE) {
        return;
    }
    auto* target = reinterpret_cast<uint64_t*>(base + rela.r_offset);
    *target = reinterpret_cast<uint64_t>(base) + static_cast<uint64_t>(rela.r_addend);
}

}  // namespace

extern "C" EFI_STATUS self_relocate(uint8_t* base, const Elf64_Dyn* dynamic) {
    RelocationTable table = find_relocation_table(base, dynamic);
    if (table.address == 0 && table.entry_size == 0) {
        return EFI_SUCCESS;
    }
    if (table.address == 0 || table.entry_size == 0) {
        return EFI_LOAD_ERROR;
    }
    // Steps by the declared entry size, which may exceed sizeof(Elf64_Rela).
    for (auto remaining = static_cast<int64_t>(table.size); remaining > 0;
         remaining -= static_cast<int64_t>(table.entry_size)) {
        apply_relocation(base, *reinterpret_cast<const Elf64_Rela*>(table.address));
        table.address += table.entry_size;
    }
    return EFI_SUCCESS;
}
