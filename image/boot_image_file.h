// The boot image file: an ELF32 big-endian MIPS executable that wraps the loader image,
// unchanged, as its one section `.text` and its one loadable segment. The boot monitor
// loads the segment at the load address and enters at its first byte, `startup`.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace boot_image {

// The segment's place in the file: one page, so the boot monitor can map or copy it whole.
constexpr uint32_t IMAGE_FILE_OFFSET = 0x1000;
constexpr uint32_t SEGMENT_ALIGN = 0x1000;

// Section indices and the symbol table's length, in the order the file lists them.
enum SectionIndex : uint16_t { SEC_NULL, SEC_TEXT, SEC_SYMTAB, SEC_STRTAB, SEC_SHSTRTAB, SECTION_COUNT };
constexpr uint32_t SYMBOL_COUNT = 6;

// Where each part of the file lies for a loader image of a given size.
struct FileLayout {
    uint32_t image_size;
    uint32_t symtab_offset;   // first multiple of 4 behind the image
    uint32_t strtab_offset;   // directly behind the symbols
    uint32_t shstrtab_offset; // directly behind the symbol names
    uint32_t shdr_offset;     // first multiple of 4 behind the section names
    uint32_t file_size;       // end of the section header table
};

FileLayout file_layout(uint32_t image_size);

// The whole file for a loader image that the boot monitor loads at load_address.
std::vector<uint8_t> wrap_loader_image(std::span<const uint8_t> loader_image, uint32_t load_address);

} // namespace boot_image
