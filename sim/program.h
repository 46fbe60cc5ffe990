// What the boot monitor loads (the boot image file's one segment, or a raw blob for
// simulator self-tests) and what the linked loader ELF tells about the loader's layout.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace boardsim {

// Fixed by the board and the image format.
constexpr uint32_t kDefaultImageLoad = 0x8006'0000;
constexpr uint32_t kDefaultLinkStart = 0x8180'0000;
constexpr uint32_t kDefaultKernelLoad = 0x8006'0000;

// One loadable segment with its entry point.
struct Program {
    std::vector<uint8_t> bytes;
    uint32_t load_address = kDefaultImageLoad;
    uint32_t entry = kDefaultImageLoad;
    std::map<std::string, uint32_t> symbols;
};

// Reads an ELF32 big-endian MIPS executable with exactly one PT_LOAD segment.
// Throws std::runtime_error with the reason otherwise.
Program read_boot_image(const std::string &path);
// A raw blob entered at its first byte.
Program raw_program(std::vector<uint8_t> bytes, uint32_t load_address);

struct FunctionRange {
    std::string name;
    uint32_t begin, end; // link addresses, end exclusive
};

// The loader's link layout (all link addresses). Filled from the linked loader ELF, or by
// hand in self-tests.
struct LoaderLayout {
    uint32_t link_start = kDefaultLinkStart;
    uint32_t code_end = 0;
    uint32_t payload_start = 0;
    uint32_t payload_end = 0;
    uint32_t globals_start = 0;
    uint32_t globals_end = 0;
    uint32_t stack_top = 0;
    uint32_t prob_table = 0;
    uint32_t kernel_load = kDefaultKernelLoad;
    std::map<std::string, uint32_t> symbols;
    std::vector<FunctionRange> functions; // sorted by begin, non-overlapping
};

// Throws std::runtime_error naming the first missing symbol.
LoaderLayout read_loader_elf(const std::string &path);

// The 13-byte .lzma stream header as the loader reads it.
struct PayloadHeader {
    uint8_t properties = 0;
    uint32_t dictionary_size = 0;
    uint32_t kernel_size = 0; // bytes 5..8, little-endian: the low word of the decoded size
    unsigned lc = 0, lp = 0, pb = 0;
    bool properties_valid() const { return properties < 225; }
    // Bytes of the decoder's probability table: 4 * (1846 + (768 << (lc + lp))).
    uint64_t prob_table_bytes() const { return 4 * (1846 + (uint64_t(768) << (lc + lp))); }
};

// Reads the header from the program's bytes at the layout's payload start (a link address:
// the program holds the loader image from link_start on). Nothing if it lies outside.
std::optional<PayloadHeader> read_payload_header(const LoaderLayout &layout, const Program &program);

} // namespace boardsim
