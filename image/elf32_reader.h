// A reader for 32-bit big-endian ELF files: header, program headers, sections and symbols.
// Every table is bounds-checked against the file, so a truncated or foreign file is reported
// as an Elf32Error instead of read past its end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace elf32 {

struct Elf32Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Header {
    uint8_t ident[16];
    uint16_t type, machine;
    uint32_t version, entry, phoff, shoff, flags;
    uint16_t ehsize, phentsize, phnum, shentsize, shnum, shstrndx;
};

struct ProgramHeader {
    uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};

struct Section {
    std::string name;
    uint32_t name_offset, type, flags, addr, offset, size, link, info, addralign, entsize;
};

struct Symbol {
    std::string name;
    uint32_t name_offset, value, size;
    uint8_t info, other;
    uint16_t shndx;
    uint8_t bind() const { return info >> 4; }
    uint8_t type() const { return info & 0xF; }
};

class File {
public:
    explicit File(std::vector<uint8_t> bytes);
    static File load(const std::string &path);

    const Header &header() const { return header_; }
    const std::vector<ProgramHeader> &segments() const { return segments_; }
    const std::vector<Section> &sections() const { return sections_; }
    // The symbols of the first SHT_SYMTAB section, in table order (index 0 included).
    const std::vector<Symbol> &symbols() const { return symbols_; }

    const Section *section(std::string_view name) const;
    const Symbol *symbol(std::string_view name) const;
    std::optional<uint32_t> symbol_value(std::string_view name) const;
    // A section's bytes in the file; empty for SHT_NOBITS.
    std::span<const uint8_t> contents(const Section &s) const;
    std::span<const uint8_t> bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    Header header_{};
    std::vector<ProgramHeader> segments_;
    std::vector<Section> sections_;
    std::vector<Symbol> symbols_;
};

} // namespace elf32
