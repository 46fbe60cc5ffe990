/*
 * Turns the board's per-function instruction counts into counts per boot phase. The layout is
 * split first, so that the board can count the two halves of startup apart. The cache operations
 * in that run's report then tell where the kernel pass begins and whether the split was right. A
 * second run stopped at that point supplies the earlier counts that count_phases() subtracts.
 * Functions are looked up through matches(), which compares bare names, so mangled and plain
 * symbols work alike.
 */
#include "bench/boot_phases.h"

#include "sim/mips_decode.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace bench {

namespace {

// Used for two phases with opposite windows. Both must name the same functions, or instructions
// would be lost or counted twice.
const std::vector<std::string> kConsole = {"console_printf", "console_output", "uart_putc", "lp_Print",
                                           "format_number",  "pad_field",      "lp_fatal"};
const std::vector<std::string> kDecoder = {"LzmaDec_*", "decode_payload"};

// PC-relative branches of MIPS32: BEQ, BNE, BLEZ, BGTZ, their likely forms, and the REGIMM
// BLTZ/BGEZ family (with and without link, and likely).
bool is_branch(uint32_t w)
{
    // Opcodes 2 and 3, J and JAL, are left out: their target field is not a signed offset, so the
    // sign test in split_startup() would mean nothing for them.
    const uint32_t op = boardsim::mips::opcode(w);
    if ((op >= 4 && op <= 7) || (op >= 20 && op <= 23))
        return true;
    const unsigned rt = boardsim::mips::rt(w);
    // Opcode 1 is shared, and rt selects the instruction: 0 to 3 are the branches without link, 16
    // to 19 those with link. Other values include the trap-immediate instructions, which do not
    // branch.
    return op == 1 && (rt <= 3 || (rt >= 16 && rt <= 19));
}

// The result refers into the given layout, so it lasts only as long as that layout's function list
// is left alone.
const boardsim::FunctionRange &startup_of(const boardsim::LoaderLayout &layout)
{
    for (const auto &f : layout.functions)
        if (f.name == "startup")
            return f;
    throw std::runtime_error("the loader ELF has no startup function");
}

// Reads a big-endian word. The offset counts from the start of the program's bytes, and the four
// bytes from there must lie inside them.
uint32_t word_at(const boardsim::Program &program, uint32_t offset)
{
    const uint8_t *b = program.bytes.data() + offset;
    return uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
}

// pc at the run address or the link address, as a link address.
uint32_t link_pc(uint32_t pc, const boardsim::FunctionRange &startup, uint32_t link_start, uint32_t run_base)
{
    // With run base 0x80001000 and link start 0x80500000, pc 0x80001040 becomes 0x80500040. The
    // result is used only if it falls inside startup; otherwise pc is taken to be a link address
    // already. Unsigned wrap-around makes the sum right whichever base is higher.
    const uint32_t moved = pc - run_base + link_start;
    return moved >= startup.begin && moved < startup.end ? moved : pc;
}

uint64_t count_of(const boardsim::Report &r, const std::vector<std::string> &patterns)
{
    uint64_t n = 0;
    for (const auto &f : r.functions)
        if (matches(patterns, f.name))
            n += f.instructions;
    return n;
}

} // namespace

const std::vector<Phase> &boot_phases()
{
    // Built on the first call from the lists above, so it must not be called before this file's
    // own constants are initialised.
    static const std::vector<Phase> phases = {
        {"start-up: copy", Window::WholeRun, {kStartupCopy}},
        {"start-up: cache pass", Window::WholeRun, {kStartupCachePass}},
        {"banner and console", Window::BeforeKernelPass, kConsole},
        {"header step", Window::WholeRun, {"read_stream_header", "payload_getc"}},
        {"decoding", Window::WholeRun, kDecoder, true},
        {"main flow (boot_main)", Window::BeforeKernelPass, {"boot_main"}},
        {"kernel cache pass", Window::FromKernelPass, {"boot_main"}},
        {"hand-off message", Window::FromKernelPass, kConsole},
        // In this loader only the decoder calls them.
        {"runtime (memcpy, memset)", Window::WholeRun, {"memcpy", "memset"}, true},
    };
    return phases;
}

const std::vector<std::string> &decoder_functions() { return kDecoder; }

std::string base_name(const std::string &symbol)
{
    int status = 0;
    char *d = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
    // Plain C symbols do not demangle and are used as they stand.
    std::string name = status == 0 && d ? d : symbol;
    std::free(d);
    // Parameters go first: a "::" inside a parameter type would otherwise be taken for the end of
    // the function's scope.
    if (const size_t paren = name.find('('); paren != std::string::npos)
        name.resize(paren);
    if (const size_t scope = name.rfind("::"); scope != std::string::npos)
        name.erase(0, scope + 2);
    return name;
}

bool matches(const std::vector<std::string> &patterns, const std::string &symbol)
{
    const std::string name = base_name(symbol);
    // The star itself is not compared: "LzmaDec_*" tests the first 8 characters, so a 7-character
    // "LzmaDec" does not match. The empty test protects back(), which needs a non-empty string.
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string &p) {
        if (!p.empty() && p.back() == '*')
            return name.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0;
        return name == p;
    });
}

StartupSplit split_startup(const boardsim::LoaderLayout &layout, const boardsim::Program &program)
{
    const boardsim::FunctionRange &startup = startup_of(layout);
    StartupSplit s;
    if (auto it = layout.symbols.find("startup_cache_pass"); it != layout.symbols.end()) {
        s.boundary = it->second;
        s.how = "symbol startup_cache_pass";
    } else {
        // Zero means not found; it also keeps the loop going until the first hit, and the range
        // check below rejects it.
        s.boundary = 0;
        for (uint32_t pc = startup.begin; pc + 4 <= startup.end && !s.boundary; pc += 4) {
            const uint32_t w = word_at(program, pc - layout.link_start);
            // A negative offset is a backward branch. The boundary skips the branch and its delay
            // slot, which still belongs to the loop: a branch at 0x80500020 puts it at 0x80500028.
            if (is_branch(w) && boardsim::mips::simm16(w) < 0)
                s.boundary = pc + 8;
        }
        s.how = "behind the copy loop's branch";
    }
    // Both comparisons exclude equality, so neither part can be empty.
    if (s.boundary <= startup.begin || s.boundary >= startup.end)
        throw std::runtime_error("cannot split startup into its copy and its cache pass");

    // Only the copy is edited. The reference startup points into the caller's layout and keeps the
    // original range for both new entries.
    s.layout = layout;
    auto &fs = s.layout.functions;
    auto at = std::find_if(fs.begin(), fs.end(), [](const auto &f) { return f.name == "startup"; });
    *at = {kStartupCopy, startup.begin, s.boundary};
    fs.insert(at + 1, {kStartupCachePass, s.boundary, startup.end});
    return s;
}

std::optional<uint32_t> kernel_pass_pc(const boardsim::Report &r, const boardsim::LoaderLayout &layout,
                                       uint32_t run_base)
{
    const boardsim::FunctionRange &startup = startup_of(layout);
    for (const auto &c : r.cache_ops) {
        const uint32_t pc = link_pc(c.pc, startup, layout.link_start, run_base);
        // The address is returned as the report gave it, not as a link address, because the board
        // is told to stop there. Taking the first hit relies on the operations being listed in the
        // order they ran.
        if (pc < startup.begin || pc >= startup.end)
            return c.pc;
    }
    return std::nullopt;
}

bool startup_ops_in_cache_pass(const boardsim::Report &r, const StartupSplit &split, uint32_t run_base)
{
    const auto &fs = split.layout.functions;
    // Both parts are used without checking that they were found, so the split must come from
    // split_startup().
    const auto copy = std::find_if(fs.begin(), fs.end(), [](const auto &f) { return f.name == kStartupCopy; });
    const auto pass = std::find_if(fs.begin(), fs.end(), [](const auto &f) { return f.name == kStartupCachePass; });
    const boardsim::FunctionRange whole = {"startup", copy->begin, pass->end};
    bool any = false;
    for (const auto &c : r.cache_ops) {
        const uint32_t pc = link_pc(c.pc, whole, split.layout.link_start, run_base);
        if (pc < whole.begin || pc >= whole.end)
            break; // the kernel cache pass
        if (pc < split.boundary)
            return false;
        any = true;
    }
    // With no start-up operation at all, nothing confirms the boundary, and the check fails.
    return any;
}

std::vector<uint64_t> count_phases(const std::vector<Phase> &phases, const boardsim::Report &full,
                                   const boardsim::Report *before)
{
    std::vector<uint64_t> counts;
    for (const Phase &p : phases) {
        const uint64_t all = count_of(full, p.functions);
        // With 900 instructions in the full run and 600 in the stopped one, the windows get 600
        // before and 300 after. Without a stopped run they get 900 and 0.
        const uint64_t early = before ? count_of(*before, p.functions) : all;
        switch (p.window) {
        case Window::WholeRun: counts.push_back(all); break;
        case Window::BeforeKernelPass: counts.push_back(early); break;
        case Window::FromKernelPass: counts.push_back(all - early); break;
        }
    }
    return counts;
}

// Looks at the function lists only, not at the windows, and skips functions that never executed.
// The names come back as the report spells them.
std::vector<std::string> unphased_functions(const std::vector<Phase> &phases, const boardsim::Report &full)
{
    std::vector<std::string> out;
    for (const auto &f : full.functions)
        if (f.instructions && std::none_of(phases.begin(), phases.end(),
                                           [&](const Phase &p) { return matches(p.functions, f.name); }))
            out.push_back(f.name);
    return out;
}

} // namespace bench
