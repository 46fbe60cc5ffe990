// The ELF32 constants and record sizes the boot image file and the linked loader use.
#pragma once

#include <cstdint>

namespace elf32 {

// The magic fills identification bytes 0 to 3; the class is byte 4 and the data encoding byte 5,
// which is where File's constructor tests them.
constexpr uint8_t ELF_MAGIC[4] = {0x7F, 'E', 'L', 'F'};
constexpr uint8_t ELFCLASS32 = 1;
constexpr uint8_t ELFDATA2MSB = 2; // big-endian
constexpr uint8_t EV_CURRENT = 1;
constexpr uint8_t ELFOSABI_SYSV = 0;

constexpr uint16_t ET_REL = 1;
constexpr uint16_t ET_EXEC = 2;
constexpr uint16_t EM_MIPS = 8;

constexpr uint32_t EHDR_SIZE = 52;
constexpr uint32_t PHDR_SIZE = 32;
constexpr uint32_t SHDR_SIZE = 40;
constexpr uint32_t SYM_SIZE = 16;

// Byte offsets of the ELF header fields behind the 16 identification bytes.
namespace ehdr {
// Offsets count from the start of the header. Neighbouring values give the field widths: 2 bytes
// for TYPE and MACHINE, 4 from VERSION to FLAGS, then 2 again up to SHSTRNDX, which ends at 52,
// the value of EHDR_SIZE.
constexpr uint32_t TYPE = 16, MACHINE = 18, VERSION = 20, ENTRY = 24, PHOFF = 28, SHOFF = 32,
                   FLAGS = 36, EHSIZE = 40, PHENTSIZE = 42, PHNUM = 44, SHENTSIZE = 46, SHNUM = 48,
                   SHSTRNDX = 50;
}
namespace phdr {
constexpr uint32_t TYPE = 0, OFFSET = 4, VADDR = 8, PADDR = 12, FILESZ = 16, MEMSZ = 20,
                   FLAGS = 24, ALIGN = 28;
}
namespace shdr {
constexpr uint32_t NAME = 0, TYPE = 4, FLAGS = 8, ADDR = 12, OFFSET = 16, SIZE = 20, LINK = 24,
                   INFO = 28, ADDRALIGN = 32, ENTSIZE = 36;
}
namespace sym {
// INFO and OTHER are single bytes; SHNDX takes the last 2, so a record ends at 16, the value of
// SYM_SIZE.
constexpr uint32_t NAME = 0, VALUE = 4, SIZE = 8, INFO = 12, OTHER = 13, SHNDX = 14;
}

constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t PF_X = 1, PF_W = 2, PF_R = 4;

constexpr uint32_t SHT_NULL = 0, SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_NOBITS = 8;
constexpr uint32_t SHF_WRITE = 1, SHF_ALLOC = 2, SHF_EXECINSTR = 4;

constexpr uint16_t SHN_UNDEF = 0;
constexpr uint16_t SHN_ABS = 0xFFF1;

constexpr uint8_t STB_LOCAL = 0, STB_GLOBAL = 1;
constexpr uint8_t STT_NOTYPE = 0, STT_SECTION = 3;
// The binding goes in the high four bits and the type in the low four: a global STT_NOTYPE gives
// 0x10, a local STT_SECTION 0x03. Symbol::bind() and type() undo it.
constexpr uint8_t st_info(uint8_t bind, uint8_t type) { return uint8_t(bind << 4 | type); }

} // namespace elf32
