/*
 * Reads the program to boot and the loader's layout from ELF files, and the payload header from
 * the program's bytes. read_boot_image and raw_program both produce a Program, one from a checked
 * file and one from plain bytes. read_loader_elf fills a LoaderLayout from symbols, and
 * read_payload_header needs both results, because the layout says where in the program the header
 * lies.
 */
#include "sim/program.h"

#include "image/elf32_reader.h"

#include <algorithm>
#include <stdexcept>

namespace boardsim {

namespace {
constexpr uint32_t kPtLoad = 1;
constexpr uint16_t kMachineMips = 8;
constexpr uint8_t kSttFunc = 2;
constexpr uint16_t kShnUndef = 0;

std::map<std::string, uint32_t> named_symbols(const elf32::File &elf)
{
    std::map<std::string, uint32_t> out;
    // Undefined symbols are left out, so a name that is only referenced counts as missing. emplace
    // keeps the first value when a name occurs twice.
    for (const elf32::Symbol &s : elf.symbols())
        if (!s.name.empty() && s.shndx != kShnUndef)
            out.emplace(s.name, s.value);
    return out;
}
} // namespace

Program read_boot_image(const std::string &path)
{
    const elf32::File elf = elf32::File::load(path);
    if (elf.header().machine != kMachineMips)
        throw std::runtime_error(path + ": not a MIPS ELF file");
    const elf32::ProgramHeader *load = nullptr;
    for (const elf32::ProgramHeader &ph : elf.segments()) {
        if (ph.type != kPtLoad)
            continue;
        if (load)
            throw std::runtime_error(path + ": more than one loadable segment");
        load = &ph;
    }
    if (!load)
        throw std::runtime_error(path + ": no loadable segment");
    const auto bytes = elf.bytes();
    // Added in 64 bits, so a large offset and size cannot wrap and pass the check.
    if (uint64_t(load->offset) + load->filesz > bytes.size())
        throw std::runtime_error(path + ": segment lies beyond the end of the file");

    Program p;
    p.bytes.assign(bytes.begin() + load->offset, bytes.begin() + load->offset + load->filesz);
    // Memory beyond the file's bytes, such as .bss, becomes zeros; max means a smaller memsz never
    // cuts off file data.
    p.bytes.resize(std::max(load->filesz, load->memsz), 0);
    p.load_address = load->vaddr;
    p.entry = elf.header().entry;
    p.symbols = named_symbols(elf);
    // One unsigned comparison covers both sides: an entry 4 below the load address wraps to
    // 0xFFFFFFFC and is rejected too.
    if (p.entry - p.load_address >= p.bytes.size())
        throw std::runtime_error(path + ": entry point outside the loadable segment");
    return p;
}

Program raw_program(std::vector<uint8_t> bytes, uint32_t load_address)
{
    Program p;
    p.bytes = std::move(bytes);
    p.load_address = load_address;
    p.entry = load_address;
    return p;
}

LoaderLayout read_loader_elf(const std::string &path)
{
    const elf32::File elf = elf32::File::load(path);
    LoaderLayout l;
    l.symbols = named_symbols(elf);
    auto need = [&](const char *name) {
        auto it = l.symbols.find(name);
        if (it == l.symbols.end())
            throw std::runtime_error(path + ": symbol " + name + " missing");
        return it->second;
    };
    l.link_start = need("__link_start");
    l.code_end = need("__code_end");
    l.payload_start = need("__payload_start");
    l.payload_end = need("__payload_end");
    l.globals_start = need("__globals_start");
    l.globals_end = need("__globals_end");
    l.stack_top = need("__stack_top");
    l.prob_table = need("__prob_table");
    l.kernel_load = need("__kernel_load");

    // Functions without a size are skipped, since their range would hold no instruction.
    for (const elf32::Symbol &s : elf.symbols())
        if (s.type() == kSttFunc && s.size > 0 && s.shndx != kShnUndef)
            l.functions.push_back({s.name, s.value, s.value + s.size});
    std::sort(l.functions.begin(), l.functions.end(),
              [](const FunctionRange &a, const FunctionRange &b) { return a.begin < b.begin; });
    return l;
}

std::optional<PayloadHeader> read_payload_header(const LoaderLayout &layout, const Program &program)
{
    // A payload start below link_start wraps to a large offset, which the size check then turns
    // into no header.
    const uint64_t at = uint32_t(layout.payload_start - layout.link_start);
    if (at + 13 > program.bytes.size())
        return std::nullopt;
    const uint8_t *b = program.bytes.data() + at;
    auto le32 = [](const uint8_t *p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; };
    PayloadHeader h;
    h.properties = b[0];
    h.dictionary_size = le32(b + 1);
    h.kernel_size = le32(b + 5);
    // The byte packs (pb * 5 + lp) * 9 + lc, so 93 gives lc 3, lp 0 and pb 2. For an invalid byte
    // all three stay 0.
    if (h.properties_valid()) {
        h.lc = h.properties % 9;
        h.lp = h.properties / 9 % 5;
        h.pb = h.properties / 45;
    }
    return h;
}

} // namespace boardsim
