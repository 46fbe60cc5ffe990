// What one simulated boot produced: how it ended, the console, every UART and other SoC
// register access, the loader's cache, sync and coprocessor 0 instructions, the processor
// state at the points that matter, writes outside the loader's regions, and instruction counts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace boardsim {

enum class EndKind {
    Handoff,   // first fetch at the kernel load address after the loader ran at its link address
    Halt,      // a branch to itself
    Exception, // a processor exception, or an access to nothing
    StepLimit, // the instruction budget ran out
    StopAt,    // the requested stop address was reached
    ConsoleText, // the console completed a line holding Options::stop_on_console
};
const char *end_kind_name(EndKind k);

struct Cp0State {
    uint32_t status = 0, config = 0, cause = 0, watchlo = 0, watchhi = 0;
    uint32_t count = 0, compare = 0, epc = 0, badvaddr = 0;
};

struct CpuState {
    std::array<uint32_t, 32> gpr{};
    uint32_t pc = 0, hi = 0, lo = 0;
    Cp0State cp0;
    uint32_t a(int i) const { return gpr[4 + i]; }
    uint32_t sp() const { return gpr[29]; }
    uint32_t ra() const { return gpr[31]; }
};

struct UartAccess {
    uint32_t pc;      // the instruction that made the access
    uint32_t address; // its effective address; 0 where it could not be found
    uint32_t offset;  // from the UART's base
    uint8_t size;    // bytes
    bool write;
    uint32_t value;  // stored, or returned to the load
    bool violation;  // by the loader: not a full-word THR store or LSR load through the uncached window
    bool kernel = false; // made after the hand-off; the loader's rule does not apply to it
};

// An access to one of the SoC's other register blocks (reset/misc, PLL).
struct SocAccess {
    std::string block;    // e.g. "reset"
    std::string reg;      // the register's name, e.g. "REV_ID"
    uint32_t offset;      // from the block's base
    bool write;
    uint32_t value;       // stored, or returned to the load
    uint32_t pc;          // the instruction that made the access
    uint32_t address;     // its effective address; 0 where it could not be found
    bool kernel;          // made after the hand-off
};

struct CacheOp {
    uint32_t pc;
    uint32_t address; // effective address: base register + offset
    uint8_t op;       // the instruction's op field, e.g. 0x15 Hit_Writeback_Inv_D
};

struct SyncOp {
    uint32_t pc;
    uint64_t cache_ops_before; // how many cache operations ran before it
};

// An MTC0 with the value written, or an EHB, in program order.
struct Cp0Event {
    enum Kind : uint8_t { Mtc0, Ehb } kind;
    uint32_t pc;
    uint8_t reg, sel;
    uint32_t value;
};

struct ExceptionInfo {
    enum Kind : uint8_t { Cpu, ReadUnmapped, WriteUnmapped, FetchUnmapped, EmulatorError } kind;
    int code = -1;        // the emulator's exception number (Cpu kind), see exception_name()
    std::string name;
    uint32_t pc = 0;       // the faulting instruction, where it could be pinned down
    bool pc_exact = false; // false: pc is the start of the block that faulted
    uint32_t block_pc = 0;
    uint32_t address = 0;  // the address accessed (unmapped kinds, address errors)
};

struct Region {
    std::string name;
    uint32_t begin, end; // kseg0 addresses, end exclusive
};

struct FunctionCount {
    std::string name;
    uint32_t begin, end;
    uint64_t instructions;
};

struct Report {
    EndKind end = EndKind::StepLimit;
    std::string end_detail;

    std::string console;
    std::vector<UartAccess> uart_log;
    std::vector<UartAccess> uart_violations;
    std::vector<SocAccess> soc_accesses; // reset/misc and PLL blocks, in order

    std::vector<CacheOp> cache_ops;
    std::vector<SyncOp> syncs;
    std::vector<Cp0Event> cp0_trace;
    bool loader_instructions_traced = false; // only with a loader layout

    CpuState entry;                // as the boot monitor left it, read back before the first instruction
    std::optional<CpuState> handoff;
    std::optional<CpuState> stop;  // at the stop-at address
    CpuState final_state;          // when the run ended
    std::optional<ExceptionInfo> exception;

    bool writes_checked = false;   // only with a loader layout
    bool writes_checked_at_handoff = false; // RAM as the loader left it; the kernel's own writes do not count
    std::vector<Region> allowed_regions;
    std::vector<Region> bad_writes; // changed bytes outside the allowed regions, coalesced
    uint64_t bad_write_bytes = 0;
    bool bad_writes_truncated = false;
    uint32_t stack_depth = 0;      // stack top minus the lowest changed stack word

    uint64_t instructions = 0;
    std::optional<uint64_t> instructions_at_handoff;
    std::vector<FunctionCount> functions; // per loader function, both at run and link address
    uint64_t instructions_outside_functions = 0;

    double wall_seconds = 0;
    double mips() const { return wall_seconds > 0 ? instructions / wall_seconds / 1e6 : 0; }

    // Nothing that a clean boot never shows: no exception, no UART violation, no bad write.
    bool clean() const { return !exception && uart_violations.empty() && bad_writes.empty(); }
    const FunctionCount *function(const std::string &name) const;
    uint64_t count_cache_ops(uint8_t op) const;
};

} // namespace boardsim
