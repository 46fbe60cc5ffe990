/*
 * Writes an ELF file into one zero-filled buffer whose size and offsets are all worked out
 * beforehand. file_layout() fixes where each part goes, and wrap_loader_image() then fills in the
 * headers, the image, the symbols, the string tables and the section headers at those places. Both
 * build their own Names, whose contents do not depend on the input, so the table sizes used for
 * the layout match the bytes copied later. All multi-byte header fields go through the big-endian
 * writers.
 */
#include "image/boot_image_file.h"

#include "image/byte_order.h"
#include "image/elf32_format.h"

#include <algorithm>
#include <string_view>

namespace boot_image {

using namespace elf32;
using byte_order::put_be16;
using byte_order::put_be32;

namespace {

// Rounds up to a multiple of 4 and leaves multiples alone: 0x1005 becomes 0x1008, and 0x1008
// stays.
constexpr uint32_t align4(uint32_t v) { return (v + 3) & ~3u; }

// A string table as it lies in the file: a NUL, then each name with its NUL, in order.
struct StringTable {
    // The leading NUL makes offset 0 the empty name, which the unnamed symbols and section 0 refer
    // to.
    std::vector<uint8_t> bytes{0};
    uint32_t add(std::string_view name)
    {
        // The offset is taken before appending, as that is where the name will start. The first
        // name lands at 1; "startup" with its NUL takes 8 bytes, so the next lands at 9.
        const auto at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(0);
        return at;
    }
};

struct Names {
    // The tables must stay declared ahead of the offsets. Members are initialised in declaration
    // order, and each offset's initialiser already calls add() on a table.
    StringTable strtab, shstrtab;
    uint32_t startup, bin_size, bin_start, bin_end;
    uint32_t symtab, strtab_name, shstrtab_name, text;
    Names()
        : startup(strtab.add("startup")), bin_size(strtab.add("_binary_loader_bin_size")),
          bin_start(strtab.add("_binary_loader_bin_start")),
          bin_end(strtab.add("_binary_loader_bin_end")), symtab(shstrtab.add(".symtab")),
          strtab_name(shstrtab.add(".strtab")), shstrtab_name(shstrtab.add(".shstrtab")),
          text(shstrtab.add(".text"))
    {
    }
};

// Every symbol gets size 0; the image's length is given by the value of _binary_loader_bin_size
// instead.
void put_symbol(std::span<uint8_t> f, uint32_t at, uint32_t name, uint32_t value, uint8_t info,
                uint16_t shndx)
{
    put_be32(f, at + sym::NAME, name);
    put_be32(f, at + sym::VALUE, value);
    put_be32(f, at + sym::SIZE, 0);
    f[at + sym::INFO] = info;
    f[at + sym::OTHER] = 0; // default visibility
    put_be16(f, at + sym::SHNDX, shndx);
}

// Filled by position in wrap_loader_image(). All fields have the same type, so a changed order
// would compile and put values into the wrong header fields.
struct SectionFields {
    uint32_t name, type, flags, addr, offset, size, link, info, align, entsize;
};

void put_section(std::span<uint8_t> f, uint32_t at, const SectionFields &s)
{
    put_be32(f, at + shdr::NAME, s.name);
    put_be32(f, at + shdr::TYPE, s.type);
    put_be32(f, at + shdr::FLAGS, s.flags);
    put_be32(f, at + shdr::ADDR, s.addr);
    put_be32(f, at + shdr::OFFSET, s.offset);
    put_be32(f, at + shdr::SIZE, s.size);
    put_be32(f, at + shdr::LINK, s.link);
    put_be32(f, at + shdr::INFO, s.info);
    put_be32(f, at + shdr::ADDRALIGN, s.align);
    put_be32(f, at + shdr::ENTSIZE, s.entsize);
}

} // namespace

FileLayout file_layout(uint32_t image_size)
{
    const Names names;
    FileLayout l{};
    l.image_size = image_size;
    // For a 5-byte image the symbols start at 0x1008, the symbol names at 0x1068 (6 entries of 16
    // bytes), the section names at 0x10B9 (81 bytes later) and the section headers at 0x10DC (33
    // bytes, then rounded up). Five headers of 40 bytes end the file at 0x11A4. Only the two
    // tables of words are aligned; strings need no alignment.
    l.symtab_offset = align4(IMAGE_FILE_OFFSET + image_size);
    l.strtab_offset = l.symtab_offset + SYMBOL_COUNT * SYM_SIZE;
    l.shstrtab_offset = l.strtab_offset + uint32_t(names.strtab.bytes.size());
    l.shdr_offset = align4(l.shstrtab_offset + uint32_t(names.shstrtab.bytes.size()));
    l.file_size = l.shdr_offset + SECTION_COUNT * SHDR_SIZE;
    return l;
}

std::vector<uint8_t> wrap_loader_image(std::span<const uint8_t> loader_image, uint32_t load_address)
{
    const Names n;
    const FileLayout l = file_layout(uint32_t(loader_image.size()));
    const uint32_t size = l.image_size;
    // The zero fill is relied on: it supplies the gap before the image, the alignment padding and
    // the whole of section header 0.
    std::vector<uint8_t> file(l.file_size, 0);
    std::span<uint8_t> f = file;

    std::copy(std::begin(ELF_MAGIC), std::end(ELF_MAGIC), file.begin());
    f[4] = ELFCLASS32;
    f[5] = ELFDATA2MSB;
    f[6] = EV_CURRENT;
    f[7] = ELFOSABI_SYSV; // ABI version and padding stay zero
    put_be16(f, ehdr::TYPE, ET_EXEC);
    put_be16(f, ehdr::MACHINE, EM_MIPS);
    put_be32(f, ehdr::VERSION, EV_CURRENT);
    put_be32(f, ehdr::ENTRY, load_address); // startup is the image's first byte
    put_be32(f, ehdr::PHOFF, EHDR_SIZE);
    put_be32(f, ehdr::SHOFF, l.shdr_offset);
    put_be32(f, ehdr::FLAGS, 0);
    put_be16(f, ehdr::EHSIZE, EHDR_SIZE);
    put_be16(f, ehdr::PHENTSIZE, PHDR_SIZE);
    put_be16(f, ehdr::PHNUM, 1);
    put_be16(f, ehdr::SHENTSIZE, SHDR_SIZE);
    put_be16(f, ehdr::SHNUM, SECTION_COUNT);
    // Tells readers which section holds the section names; without it none of them could be
    // resolved.
    put_be16(f, ehdr::SHSTRNDX, SEC_SHSTRTAB);

    // No zero-filled tail: the segment is exactly the loader image.
    const uint32_t ph = EHDR_SIZE;
    put_be32(f, ph + phdr::TYPE, PT_LOAD);
    put_be32(f, ph + phdr::OFFSET, IMAGE_FILE_OFFSET);
    put_be32(f, ph + phdr::VADDR, load_address);
    put_be32(f, ph + phdr::PADDR, load_address);
    put_be32(f, ph + phdr::FILESZ, size);
    put_be32(f, ph + phdr::MEMSZ, size);
    put_be32(f, ph + phdr::FLAGS, PF_R | PF_X);
    // ELF wants file offset and address to agree modulo this alignment. The offset is itself a
    // multiple of it, so load_address has to be one too.
    put_be32(f, ph + phdr::ALIGN, SEGMENT_ALIGN);

    std::copy(loader_image.begin(), loader_image.end(), file.begin() + IMAGE_FILE_OFFSET);

    const uint32_t st = l.symtab_offset;
    const uint8_t global = st_info(STB_GLOBAL, STT_NOTYPE);
    // Local symbols come before global ones, as ELF requires. The entries written here must number
    // SYMBOL_COUNT, because the symbol names start directly behind that many.
    put_symbol(f, st + 0 * SYM_SIZE, 0, 0, st_info(STB_LOCAL, STT_NOTYPE), SHN_UNDEF);
    put_symbol(f, st + 1 * SYM_SIZE, 0, load_address, st_info(STB_LOCAL, STT_SECTION), SEC_TEXT);
    put_symbol(f, st + 2 * SYM_SIZE, n.startup, load_address, global, SEC_TEXT);
    // Absolute because the value is a length, not an address, and must not move with a section.
    put_symbol(f, st + 3 * SYM_SIZE, n.bin_size, size, global, SHN_ABS);
    put_symbol(f, st + 4 * SYM_SIZE, n.bin_start, load_address, global, SEC_TEXT);
    // One past the last byte, so end minus start equals the size symbol.
    put_symbol(f, st + 5 * SYM_SIZE, n.bin_end, load_address + size, global, SEC_TEXT);
    // Index of the first symbol that is not local, which the symbol table's header has to record
    // in its info field. It changes with any local symbol added above.
    constexpr uint32_t first_global = 2;

    std::copy(n.strtab.bytes.begin(), n.strtab.bytes.end(), file.begin() + l.strtab_offset);
    std::copy(n.shstrtab.bytes.begin(), n.shstrtab.bytes.end(), file.begin() + l.shstrtab_offset);

    const auto shdr_at = [&](SectionIndex i) { return l.shdr_offset + i * SHDR_SIZE; };
    // Section 0 stays all zero.
    put_section(f, shdr_at(SEC_TEXT),
                {n.text, SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, load_address, IMAGE_FILE_OFFSET,
                 size, 0, 0, 1, 0});
    // The link field names the string table the symbol names are looked up in, so it must be the
    // symbol names' section, not the section names'.
    put_section(f, shdr_at(SEC_SYMTAB),
                {n.symtab, SHT_SYMTAB, 0, 0, l.symtab_offset, SYMBOL_COUNT * SYM_SIZE, SEC_STRTAB,
                 first_global, 4, SYM_SIZE});
    put_section(f, shdr_at(SEC_STRTAB),
                {n.strtab_name, SHT_STRTAB, 0, 0, l.strtab_offset,
                 uint32_t(n.strtab.bytes.size()), 0, 0, 1, 0});
    put_section(f, shdr_at(SEC_SHSTRTAB),
                {n.shstrtab_name, SHT_STRTAB, 0, 0, l.shstrtab_offset,
                 uint32_t(n.shstrtab.bytes.size()), 0, 0, 1, 0});
    return file;
}

} // namespace boot_image
