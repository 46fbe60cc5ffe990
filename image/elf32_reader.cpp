/*
 * Parses a whole ELF file in the File constructor and answers lookups from the result. The header
 * comes first, then the program and section headers it points to, then the section names and last
 * the symbols, because each step needs tables read before it. Values are read big-endian out of
 * bytes_, which File owns and contents() hands out views of. The range check made on a section
 * while parsing is what lets contents() cut its view without testing again. A failed check throws,
 * so no half-parsed File reaches a caller.
 */
#include "image/elf32_reader.h"

#include "image/byte_order.h"
#include "image/elf32_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace elf32 {

using byte_order::get_be16;
using byte_order::get_be32;

namespace {

// Subtracting instead of adding offset and size keeps the test from wrapping: in a file of 100
// bytes, offset 96 with size 8 fails because only 4 bytes remain. An empty range at the very end
// passes.
void need(std::span<const uint8_t> b, uint64_t offset, uint64_t size, const char *what)
{
    if (offset > b.size() || size > b.size() - offset)
        throw Elf32Error(std::string(what) + " lies beyond the end of the file");
}

// The search stops at the table's end, so a last string without its NUL is rejected instead of
// running on. An offset equal to the table size fails too: even an empty name needs a zero byte to
// point at.
std::string string_at(std::span<const uint8_t> table, uint32_t offset)
{
    if (offset >= table.size())
        throw Elf32Error("string offset " + std::to_string(offset) + " outside its string table");
    auto begin = table.begin() + offset;
    auto end = std::find(begin, table.end(), 0);
    if (end == table.end())
        throw Elf32Error("string at offset " + std::to_string(offset) + " is not NUL-terminated");
    return std::string(begin, end);
}

} // namespace

File::File(std::vector<uint8_t> bytes) : bytes_(std::move(bytes))
{
    std::span<const uint8_t> b = bytes_;
    // Must come before the fixed-position reads below: once 52 bytes are known to exist, no
    // identification byte or header field can lie outside the file.
    need(b, 0, EHDR_SIZE, "the ELF header");
    if (!std::equal(std::begin(ELF_MAGIC), std::end(ELF_MAGIC), b.begin()))
        throw Elf32Error("not an ELF file");
    if (b[4] != ELFCLASS32 || b[5] != ELFDATA2MSB)
        throw Elf32Error("not a 32-bit big-endian ELF file");

    std::copy_n(b.begin(), 16, header_.ident);
    header_.type = get_be16(b, ehdr::TYPE);
    header_.machine = get_be16(b, ehdr::MACHINE);
    header_.version = get_be32(b, ehdr::VERSION);
    header_.entry = get_be32(b, ehdr::ENTRY);
    header_.phoff = get_be32(b, ehdr::PHOFF);
    header_.shoff = get_be32(b, ehdr::SHOFF);
    header_.flags = get_be32(b, ehdr::FLAGS);
    header_.ehsize = get_be16(b, ehdr::EHSIZE);
    header_.phentsize = get_be16(b, ehdr::PHENTSIZE);
    header_.phnum = get_be16(b, ehdr::PHNUM);
    header_.shentsize = get_be16(b, ehdr::SHENTSIZE);
    header_.shnum = get_be16(b, ehdr::SHNUM);
    header_.shstrndx = get_be16(b, ehdr::SHSTRNDX);

    // The loops below step by the fixed record sizes and would misread a table with another
    // stride. An empty table may state any entry size.
    if (header_.phnum != 0 && header_.phentsize != PHDR_SIZE)
        throw Elf32Error("unexpected program header size");
    if (header_.shnum != 0 && header_.shentsize != SHDR_SIZE)
        throw Elf32Error("unexpected section header size");
    // These two checks cover the fixed-stride reads in both loops. Three program headers at offset
    // 52, for example, need 96 bytes and so a file of at least 148.
    need(b, header_.phoff, uint64_t(header_.phnum) * PHDR_SIZE, "the program header table");
    need(b, header_.shoff, uint64_t(header_.shnum) * SHDR_SIZE, "the section header table");

    for (uint32_t i = 0; i < header_.phnum; ++i) {
        const uint32_t at = header_.phoff + i * PHDR_SIZE;
        segments_.push_back({get_be32(b, at + phdr::TYPE), get_be32(b, at + phdr::OFFSET),
                             get_be32(b, at + phdr::VADDR), get_be32(b, at + phdr::PADDR),
                             get_be32(b, at + phdr::FILESZ), get_be32(b, at + phdr::MEMSZ),
                             get_be32(b, at + phdr::FLAGS), get_be32(b, at + phdr::ALIGN)});
    }

    for (uint32_t i = 0; i < header_.shnum; ++i) {
        const uint32_t at = header_.shoff + i * SHDR_SIZE;
        Section s{{},
                  get_be32(b, at + shdr::NAME),
                  get_be32(b, at + shdr::TYPE),
                  get_be32(b, at + shdr::FLAGS),
                  get_be32(b, at + shdr::ADDR),
                  get_be32(b, at + shdr::OFFSET),
                  get_be32(b, at + shdr::SIZE),
                  get_be32(b, at + shdr::LINK),
                  get_be32(b, at + shdr::INFO),
                  get_be32(b, at + shdr::ADDRALIGN),
                  get_be32(b, at + shdr::ENTSIZE)};
        // A SHT_NOBITS section takes no room in the file, so its size may well exceed it, as with
        // a large .bss.
        if (s.type != SHT_NOBITS)
            need(b, s.offset, s.size, "a section");
        sections_.push_back(std::move(s));
    }

    // Index 0 means there is no name table, and the names stay empty. Names wait until the loop is
    // done because their table may stand anywhere among the sections.
    if (header_.shstrndx != 0) {
        if (header_.shstrndx >= sections_.size())
            throw Elf32Error("section name table index out of range");
        const auto names = contents(sections_[header_.shstrndx]);
        for (auto &s : sections_)
            s.name = string_at(names, s.name_offset);
    }

    // A file without a symbol table is accepted and leaves symbols_ empty. The table's link field
    // is the index of the section that holds its names.
    auto symtab = std::find_if(sections_.begin(), sections_.end(),
                               [](const Section &s) { return s.type == SHT_SYMTAB; });
    if (symtab != sections_.end()) {
        if (symtab->link >= sections_.size())
            throw Elf32Error("symbol table's string table index out of range");
        const auto table = contents(*symtab);
        const auto names = contents(sections_[symtab->link]);
        // A trailing piece shorter than a record is ignored: 40 bytes give two symbols and leave 8
        // unread.
        for (uint32_t at = 0; at + SYM_SIZE <= table.size(); at += SYM_SIZE) {
            Symbol sym{{},
                       get_be32(table, at + sym::NAME),
                       get_be32(table, at + sym::VALUE),
                       get_be32(table, at + sym::SIZE),
                       table[at + sym::INFO],
                       table[at + sym::OTHER],
                       get_be16(table, at + sym::SHNDX)};
            sym.name = string_at(names, sym.name_offset);
            symbols_.push_back(std::move(sym));
        }
    }
}

File File::load(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Elf32Error("cannot open " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw Elf32Error("cannot read " + path);
    // The constructor knows only bytes, so the path is put in front of its message here.
    try {
        return File(std::move(bytes));
    } catch (const Elf32Error &e) {
        throw Elf32Error(path + ": " + e.what());
    }
}

// The first match in table order wins. The pointer leads into sections_ and must not be used after
// this File is gone.
const Section *File::section(std::string_view name) const
{
    for (const auto &s : sections_)
        if (s.name == name)
            return &s;
    return nullptr;
}

// Unnamed entries, such as the null symbol at index 0, are passed over, so looking up an empty
// name finds nothing.
const Symbol *File::symbol(std::string_view name) const
{
    for (const auto &s : symbols_)
        if (!s.name.empty() && s.name == name)
            return &s;
    return nullptr;
}

std::optional<uint32_t> File::symbol_value(std::string_view name) const
{
    if (const Symbol *s = symbol(name))
        return s->value;
    return std::nullopt;
}

// The view borrows from bytes_ and must not outlive the File. Pass only a section of this same
// File: its range was tested against these bytes during parsing and is not tested again here.
std::span<const uint8_t> File::contents(const Section &s) const
{
    if (s.type == SHT_NOBITS)
        return {};
    return std::span<const uint8_t>(bytes_).subspan(s.offset, s.size);
}

} // namespace elf32
