// The board simulator proven on small hand-written programs (sim_selftest_snippets.S),
// without the real loader: UART traffic and violations, ends of a run, faults, traced
// cache/sync/CP0 instructions, the boot monitor's entry state, the write check and counts.
#include "sim/board.h"
#include "sim/exception_names.h"

#include "sim_snippets.h"

#include <gtest/gtest.h>

#include <string>

using namespace boardsim;
using namespace simtest;

namespace {

// The real loader's layout around a snippet that occupies the start of the code region.
LoaderLayout layout_for(const std::string &name)
{
    // Code fills the region from kLink to the snippet's end, and the payload starts empty at that
    // same end. mini_loader moves payload_start back to give its snippet a real payload.
    const uint32_t size = uint32_t(Snippets::get().bytes(name).size());
    LoaderLayout l;
    l.link_start = kLink;
    l.code_end = kLink + size;
    l.payload_start = l.payload_end = kLink + size;
    // Rounds up to the next 32-byte boundary: an end 0x24 bytes past one gives 0x40 past it, while
    // an end already on a boundary stays put.
    l.globals_start = (kLink + size + 31) & ~31u;
    l.globals_end = l.globals_start + 32;
    l.stack_top = l.globals_end + 0x2000;
    // The probability table grows upward from where the stack grows downward, so the two share
    // this address without overlapping.
    l.prob_table = l.stack_top;
    l.kernel_load = kLoad;
    return l;
}

// The real loader's layout in this image, for snippets that touch those regions.
LoaderLayout reference_layout()
{
    LoaderLayout l;
    l.link_start = kLink;
    l.code_end = kLink;
    // The fixed addresses follow the same rules as layout_for: 0x81DF'166C rounds up to
    // 0x81DF'1680, then come 32 bytes of globals and 0x2000 bytes of stack. The code region is
    // left empty.
    l.payload_start = l.payload_end = 0x81DF'166C;
    l.globals_start = 0x81DF'1680;
    l.globals_end = 0x81DF'16A0;
    l.stack_top = 0x81DF'36A0;
    l.prob_table = l.stack_top;
    l.kernel_load = kLoad;
    return l;
}

// The board lives only for this call, and the report is returned by value to outlive it. A test
// that reads memory after the run has to keep a Board of its own.
Report run(Options o)
{
    Board b(std::move(o));
    return b.run();
}

// ---- UART ----

class UartBusyPolls : public testing::TestWithParam<unsigned> {};

TEST_P(UartBusyPolls, SendsEachStoredByteAndReadsBusyForTheGivenPolls)
{
    const unsigned busy = GetParam();
    Options o = snippet("uart_two_bytes");
    o.uart_busy_polls = busy;
    std::string live;
    // The sink must collect the same text as the report's console, byte by byte. It holds a
    // reference to `live`, which outlives the run because run() returns before the test ends.
    o.console_sink = [&](uint8_t b) { live.push_back(char(b)); };
    const Report r = run(o);

    EXPECT_EQ(r.end, EndKind::Halt);
    EXPECT_EQ(r.console, "OK");
    EXPECT_EQ(live, "OK");
    EXPECT_TRUE(r.uart_violations.empty());

    // Ready poll, store 'O', `busy` busy polls, ready poll, store 'K'.
    ASSERT_EQ(r.uart_log.size(), 4 + busy);
    // The first poll already reads ready, so busy polls come only after a store. With busy = 5 the
    // log has nine entries: 0 poll, 1 store, 2 to 6 busy, 7 ready, 8 store.
    EXPECT_FALSE(r.uart_log[0].write);
    EXPECT_EQ(r.uart_log[0].offset, 0x14u);
    EXPECT_EQ(r.uart_log[0].value, 0x60u);
    EXPECT_TRUE(r.uart_log[1].write);
    EXPECT_EQ(r.uart_log[1].value, uint32_t('O'));
    EXPECT_EQ(r.uart_log[1].pc, at("uart_store_1"));
    EXPECT_EQ(r.uart_log[1].address, 0xB802'0000u);
    // Bit 0x20 is transmit holding register empty; it must read clear on exactly `busy` polls, all
    // made by the second poll instruction. With busy = 0 this loop checks nothing and entry 2 is
    // the ready poll.
    for (unsigned i = 0; i < busy; ++i) {
        EXPECT_EQ(r.uart_log[2 + i].value & 0x20, 0u) << "poll " << i;
        EXPECT_EQ(r.uart_log[2 + i].pc, at("uart_poll_2"));
    }
    EXPECT_EQ(r.uart_log[2 + busy].value, 0x60u);
    EXPECT_EQ(r.uart_log[3 + busy].value, uint32_t('K'));
    for (const UartAccess &a : r.uart_log)
        EXPECT_EQ(a.size, 4);
}

INSTANTIATE_TEST_SUITE_P(Polls, UartBusyPolls, testing::Values(0u, 1u, 5u));

// A pc taken from the start of the block would be the same for all three accesses, so three
// different labels prove that each one is pinned to its own instruction.
TEST(Uart, PinsEachAccessOfOneBlockToItsOwnInstruction)
{
    const Report r = run(snippet("uart_one_block"));
    ASSERT_EQ(r.uart_log.size(), 3u);
    EXPECT_EQ(r.uart_log[0].pc, at("one_block_poll_1"));
    EXPECT_EQ(r.uart_log[1].pc, at("one_block_poll_2"));
    EXPECT_EQ(r.uart_log[2].pc, at("one_block_store"));
    EXPECT_EQ(r.console, "A");
}

TEST(Uart, FlagsNarrowCachedAndOtherRegisterAccessesAndSendsNothing)
{
    struct Expected {
        const char *label;
        uint32_t address;
        uint8_t size;
        bool write;
    };
    // Rows stand in the order the snippet makes the accesses, since violation i is compared with
    // row i. The 0x9802'xxxx rows reach the same port through the cached segment kseg0, where even
    // a full-word access is a violation.
    const Expected expected[] = {
        {"bad_sb_thr", 0xB802'0000, 1, true},    {"bad_sb_thr_low", 0xB802'0003, 1, true},
        {"bad_lw_other", 0xB802'0008, 4, false}, {"bad_sh_lsr", 0xB802'0014, 2, true},
        {"bad_lbu_lsr", 0xB802'0017, 1, false},  {"bad_lw_thr", 0xB802'0000, 4, false},
        {"bad_sw_cached", 0x9802'0000, 4, true}, {"bad_lw_cached", 0x9802'0014, 4, false},
    };
    const Report r = run(snippet("uart_violations"));
    EXPECT_EQ(r.end, EndKind::Halt);
    // Several rows store to the transmit register, so an empty console shows that a flagged store
    // is dropped as well as recorded.
    EXPECT_EQ(r.console, "");
    ASSERT_EQ(r.uart_violations.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const UartAccess &a = r.uart_violations[i];
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(a.pc, at(expected[i].label));
        EXPECT_EQ(a.address, expected[i].address);
        // The low 12 bits give the offset in either segment: 0x9802'0014 and 0xB802'0014 both
        // yield 0x14. A byte access keeps its byte position, so 0xB802'0017 yields 0x17.
        EXPECT_EQ(a.offset, expected[i].address & 0xFFF);
        EXPECT_EQ(a.size, expected[i].size);
        EXPECT_EQ(a.write, expected[i].write);
        EXPECT_TRUE(a.violation);
    }
    // A byte load at the register's last byte sees its eight bits.
    EXPECT_EQ(r.final_state.gpr[11], 0x60u); // t3
    EXPECT_FALSE(r.clean());
}

// ---- Ends of a run ----

TEST(End, HaltsAtEveryFormOfBranchToItself)
{
    // Each form is always taken: beq compares a register with itself, and bal also writes ra. The
    // final pc must be the branch itself, not its delay slot.
    const std::pair<const char *, const char *> cases[] = {
        {"halt_after_loop", "halt_b"}, {"halt_beq_same_reg", "halt_beq"}, {"halt_bal", "halt_bal"}};
    for (const auto &[name, label] : cases) {
        SCOPED_TRACE(name);
        const Report r = run(snippet(name));
        EXPECT_EQ(r.end, EndKind::Halt);
        EXPECT_EQ(r.final_state.pc, at(label));
        EXPECT_TRUE(r.clean());
    }
}

TEST(End, LoopThatIsNoBranchToItselfRunsIntoTheStepLimit)
{
    Options o = snippet("endless_loop");
    o.step_limit = 1000;
    const Report r = run(o);
    EXPECT_EQ(r.end, EndKind::StepLimit);
    // The run may stop a little short of the limit but never past it: 997 to 1000 instructions
    // pass.
    EXPECT_LE(r.instructions, 1000u);
    EXPECT_GT(r.instructions, 1000u - 4);
}

TEST(End, CountsStraightLineInstructionsExactlyWithoutTheHalt)
{
    const Report r = run(snippet("straight_line"));
    EXPECT_EQ(r.end, EndKind::Halt);
    EXPECT_EQ(r.instructions, 8u);
    EXPECT_EQ(r.final_state.gpr[19], 17u); // s3
}

TEST(End, StopsBeforeTheStopAddressWithTheStateThere)
{
    Options o = snippet("straight_line");
    // The stop takes effect before the instruction at this address executes, so s0 holds the
    // result of the fourth instruction and s1 is still zero.
    o.stop_at = at("straight_mid");
    const Report r = run(o);
    EXPECT_EQ(r.end, EndKind::StopAt);
    ASSERT_TRUE(r.stop);
    EXPECT_EQ(r.stop->pc, at("straight_mid"));
    EXPECT_EQ(r.stop->gpr[16], 4u); // s0: the four instructions before ran
    EXPECT_EQ(r.stop->gpr[17], 0u); // s1: the one at the stop address did not
    EXPECT_EQ(r.instructions, 4u);
}

// ---- Faults ----

struct FaultCase {
    const char *snippet;
    const char *label; // the faulting instruction; null: fault at `address`
    ExceptionInfo::Kind kind;
    // Compared only when kind is Cpu; the unmapped cases carry -1 as a filler.
    int code;
    bool pc_exact;
    // Zero means the address is not checked. With a null label this is also the expected pc,
    // because a failed fetch faults at the address it tried to reach.
    uint32_t address;
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, EndTheRunWithKindPcAndCount)
{
    const FaultCase &c = GetParam();
    const Report r = run(snippet(c.snippet));
    ASSERT_EQ(r.end, EndKind::Exception);
    ASSERT_TRUE(r.exception);
    const ExceptionInfo &e = *r.exception;
    EXPECT_EQ(e.kind, c.kind) << e.name;
    if (c.kind == ExceptionInfo::Cpu)
        EXPECT_EQ(e.code, c.code) << e.name;
    EXPECT_EQ(e.pc_exact, c.pc_exact);
    if (c.address)
        EXPECT_EQ(e.address, c.address);
    const uint32_t fault_pc = c.label ? at(c.label) : c.address;
    if (c.pc_exact) {
        EXPECT_EQ(e.pc, fault_pc);
        // The count formula holds because the snippet is loaded at kLoad and runs straight to the
        // fault: a fault at kLoad + 12 means three instructions ran.
        if (c.label) // only the instructions before the faulting one ran
            EXPECT_EQ(r.instructions, (fault_pc - kLoad) / 4);
    } else {
        // When the exact pc is unknown, the report falls back to the start of the block. That can
        // only be at or before the faulting instruction, so the test checks a bound instead of
        // equality.
        EXPECT_EQ(e.pc, e.block_pc);
        EXPECT_LE(e.block_pc, fault_pc);
    }
    EXPECT_EQ(r.final_state.pc, e.pc);
    EXPECT_FALSE(r.clean());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Faults,
    testing::Values(FaultCase{"fault_unmapped_load", "fault_unmapped_load", ExceptionInfo::ReadUnmapped, -1, true, 0xB000'0004},
                    FaultCase{"fault_unmapped_store", "fault_unmapped_store", ExceptionInfo::WriteUnmapped, -1, true, 0xB000'0008},
                    FaultCase{"fault_unmapped_fetch", nullptr, ExceptionInfo::FetchUnmapped, -1, true, 0xB000'0000},
                    FaultCase{"fault_dsp", "fault_dsp", ExceptionInfo::Cpu, int(kExcpDspDisabled), true, 0},
                    FaultCase{"fault_break", "fault_break", ExceptionInfo::Cpu, int(kExcpBreak), true, 0},
                    FaultCase{"fault_syscall", "fault_syscall", ExceptionInfo::Cpu, int(kExcpSyscall), true, 0},
                    FaultCase{"fault_trap", "fault_trap", ExceptionInfo::Cpu, int(kExcpTrap), true, 0},
                    FaultCase{"fault_misaligned", "fault_misaligned", ExceptionInfo::Cpu, int(kExcpAdEL), true, 0x8000'1002},
                    FaultCase{"fault_reserved", "fault_reserved", ExceptionInfo::Cpu, int(kExcpRI), false, 0}),
    [](const auto &info) { return std::string(info.param.snippet); });

// ---- Traced loader instructions ----

class CacheTrace : public testing::TestWithParam<uint32_t> {};

// The same code runs at both places, and only the recorded pcs may move with it. The addresses the
// cache instructions operate on stay at kLink.
TEST_P(CacheTrace, RecordsOpAddressAndPcOfEachCacheOpThenSyncAndCp0Writes)
{
    const uint32_t load = GetParam(); // where the code runs: start-up's place or the link address
    Options o = snippet("cache_and_sync", load);
    // Tracing depends on the layout; without one the report records no cache operations, as
    // NothingIsTracedWithoutALayout shows.
    o.layout = layout_for("cache_and_sync");
    const Report r = run(o);
    ASSERT_EQ(r.end, EndKind::Halt);
    ASSERT_TRUE(r.loader_instructions_traced);

    const uint32_t first = at("cache_first", load);
    // Each row is pc, address, op. The instruction at first + 12 is no cache operation, so the
    // fourth row is at first + 16 and nothing may be recorded for the gap.
    const CacheOp expected[] = {
        {first, kLink, 0x15}, {first + 4, kLink, 0x10}, {first + 8, kLink + 0x20, 0x15}, {first + 16, kLink + 0x20, 0x10}};
    ASSERT_EQ(r.cache_ops.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(r.cache_ops[i].pc, expected[i].pc) << i;
        EXPECT_EQ(r.cache_ops[i].address, expected[i].address) << i;
        EXPECT_EQ(r.cache_ops[i].op, expected[i].op) << i;
    }
    ASSERT_EQ(r.syncs.size(), 1u);
    EXPECT_EQ(r.syncs[0].pc, at("sync_here", load));
    // This count is what orders a sync against the separate cache list: 4 means that all four
    // operations came first.
    EXPECT_EQ(r.syncs[0].cache_ops_before, 4u);

    ASSERT_EQ(r.cp0_trace.size(), 2u);
    EXPECT_EQ(r.cp0_trace[0].kind, Cp0Event::Mtc0);
    EXPECT_EQ(r.cp0_trace[0].pc, at("mtc0_here", load));
    EXPECT_EQ(r.cp0_trace[0].reg, 18);
    EXPECT_EQ(r.cp0_trace[0].value, 0x1234u);
    EXPECT_EQ(r.cp0_trace[1].kind, Cp0Event::Ehb);
}

INSTANTIATE_TEST_SUITE_P(Places, CacheTrace, testing::Values(kLoad, kLink));

TEST(CacheTrace, NothingIsTracedWithoutALayout)
{
    const Report r = run(snippet("cache_and_sync"));
    // This flag tells an empty list that means "not traced" from one that means "traced, but none
    // ran".
    EXPECT_FALSE(r.loader_instructions_traced);
    EXPECT_TRUE(r.cache_ops.empty());
}

// ---- Boot monitor: entry state ----

struct Cp0Case {
    const char *name;
    // A pair of member pointers lets each row name the option to set and the state field to read
    // back, so one test body serves every register.
    std::optional<uint32_t> EntryState::*field;
    uint32_t Cp0State::*readback;
    uint32_t value;
};

class EntryCp0 : public testing::TestWithParam<Cp0Case> {};

TEST_P(EntryCp0, IsSetBeforeTheFirstInstructionAndReadsBack)
{
    const Cp0Case &c = GetParam();
    Options o = snippet("straight_line");
    // Only the row's own register is set; the other optional fields stay as snippet() left them.
    o.entry_state.*c.field = c.value;
    const Report r = run(o);
    EXPECT_EQ(r.entry.cp0.*c.readback, c.value);
    // The snippet must still reach its halt, so an entry state with EXL, ERL or IE set does not
    // keep the program from running.
    EXPECT_EQ(r.end, EndKind::Halt);
}

// The two config rows differ only in the K0 field, 2 for uncached and 3 for cached. In
// status_exl_erl the low digit 6 is EXL (2) plus ERL (4).
INSTANTIATE_TEST_SUITE_P(
    Fields, EntryCp0,
    testing::Values(Cp0Case{"status_bev_im_ie", &EntryState::status, &Cp0State::status, 0x1040'FF01},
                    Cp0Case{"status_exl_erl", &EntryState::status, &Cp0State::status, 0x1040'0006},
                    Cp0Case{"status_plain", &EntryState::status, &Cp0State::status, 0x1000'0000},
                    Cp0Case{"config_k0_uncached", &EntryState::config, &Cp0State::config, 0x8000'8482},
                    Cp0Case{"config_k0_writeback", &EntryState::config, &Cp0State::config, 0x8000'8483},
                    Cp0Case{"cause_ip0", &EntryState::cause, &Cp0State::cause, 0x0000'0100},
                    Cp0Case{"cause_ip1", &EntryState::cause, &Cp0State::cause, 0x0000'0200},
                    Cp0Case{"cause_wp", &EntryState::cause, &Cp0State::cause, 0x0040'0000},
                    Cp0Case{"watchlo_address", &EntryState::watchlo, &Cp0State::watchlo, 0x8006'1000},
                    Cp0Case{"watchhi_all", &EntryState::watchhi, &Cp0State::watchhi, 0x40FF'0FF8}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EntryState, ResetValuesWithoutOptionsAreTheProcessors)
{
    const Report r = run(snippet("straight_line"));
    EXPECT_EQ(r.entry.cp0.status, 0x2040'0004u); // CU1, BEV, ERL
    EXPECT_EQ(r.entry.cp0.config & 7, 2u);      // K0 uncached
}

TEST(EntryState, RegistersReachTheProgramAndReadingCp0DisturbsNone)
{
    Options o = snippet("halt_bal"); // a nop, then the halt: nothing changes a register
    o.entry_state.a = {0xA0A0'A0A0, 0xA1A1'A1A1, 0xA2A2'A2A2, 0xA3A3'A3A3};
    // Each register gets a value that names it: 8 holds 0x0800'0008 and 30 holds 0x1E00'001E, so a
    // swapped or clobbered register shows at once. Register 31 is left out because the bal that
    // halts the snippet writes it.
    for (unsigned reg = 8; reg <= 30; ++reg) // t0-t9 (the stubs' registers), s0-s7, gp, sp, fp
        o.entry_state.gpr.emplace_back(reg, 0x0100'0000u * reg + reg);
    o.entry_state.status = 0x1000'0000;
    const Report r = run(o);
    ASSERT_EQ(r.end, EndKind::Halt);
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(r.final_state.a(i), o.entry_state.a[i]);
    // The entry snapshot and the final state are both checked, since CP0 is read at each of these
    // points and either reading could leave a register changed.
    for (unsigned reg = 8; reg <= 30; ++reg) {
        EXPECT_EQ(r.entry.gpr[reg], 0x0100'0000u * reg + reg) << reg;
        EXPECT_EQ(r.final_state.gpr[reg], 0x0100'0000u * reg + reg) << reg;
    }
}

TEST(EndState, Cp0AndRegistersAreReadAsTheProgramLeftThem)
{
    const Report r = run(snippet("set_regs_and_status"));
    ASSERT_EQ(r.end, EndKind::Halt);
    EXPECT_EQ(r.final_state.cp0.status, 0x1000'0000u);
    // t0 to t7 are registers 8 to 15 and hold 0x1111'1111 up to 0x8888'8888. t8 is register 24,
    // beyond s0 to s7, so it is checked apart from the loop.
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(r.final_state.gpr[8 + i], 0x1111'1111u * (i + 1)) << "t" << i;
    EXPECT_EQ(r.final_state.gpr[24], 0x9999'9999u); // t8
}

// ---- Write check ----

TEST(WriteCheck, CleanRunChangesNothingOutsideTheRegions)
{
    Options o = snippet("straight_line");
    o.layout = reference_layout();
    const Report r = run(o);
    // An empty bad_writes list means something only if the check took place, so this comes first.
    EXPECT_TRUE(r.writes_checked);
    EXPECT_TRUE(r.bad_writes.empty());
    EXPECT_EQ(r.stack_depth, 0u);
}

TEST(WriteCheck, ReportsEveryChangedByteOutsideTheRegionsAndTheStackDepth)
{
    Options o = snippet("scribble");
    o.layout = reference_layout();
    // This test keeps its own board because it compares memory with the initial fill after the
    // run.
    Board b(o);
    const Report r = b.run();
    ASSERT_EQ(r.end, EndKind::Halt);
    ASSERT_EQ(r.bad_writes.size(), 2u);
    EXPECT_EQ(r.bad_writes[0].begin, 0x8000'1000u);
    // Range ends are exclusive: one byte here and four in the next range make the total of 5.
    EXPECT_EQ(r.bad_writes[0].end, 0x8000'1001u);
    EXPECT_EQ(r.bad_writes[1].begin, 0x8100'0000u); // written through kseg1, reported in kseg0
    EXPECT_EQ(r.bad_writes[1].end, 0x8100'0004u);
    EXPECT_EQ(r.bad_write_bytes, 5u);
    // Counted down from stack_top: 0x81DF'36A0 - 0x40 = 0x81DF'3660. The stack is an allowed
    // region, so its use shows up here and not among the bad writes.
    EXPECT_EQ(r.stack_depth, 0x40u);
    // The snippet stores the complement of the fill, so all four bytes differ whatever the seed. A
    // byte written with the value it already held would not count as changed.
    EXPECT_EQ(b.read_word(0x8100'0000), ~b.read_initial_word(0x8100'0000));
    // kseg0 and kseg1 are two views of the same physical memory, so both addresses must read the
    // same word.
    EXPECT_EQ(b.read_word(0xA100'0000), b.read_word(0x8100'0000));
    EXPECT_FALSE(r.clean());
}

TEST(WriteCheck, FillPatternFollowsTheSeed)
{
    auto first_word = [](uint64_t seed) {
        Options o = snippet("straight_line");
        o.fill_seed = seed;
        Board b(o);
        b.run();
        return b.read_initial_word(0x8100'0000);
    };
    // Equal seeds must repeat across separate boards, which is what makes a run reproducible; the
    // next check shows that the seed really reaches the pattern.
    EXPECT_EQ(first_word(1), first_word(1));
    EXPECT_NE(first_word(1), first_word(2));
}

// ---- A loader in miniature: hand-off, both places of the code, run on into the kernel ----

class MiniLoader : public testing::TestWithParam<uint32_t> {};

Options mini_loader(uint32_t entry)
{
    Options o = snippet("mini_loader");
    // The entry may be the kseg1 alias of the load address, so that start-up runs uncached from
    // the same bytes.
    o.entry = entry;
    LoaderLayout l = layout_for("mini_loader");
    // layout_for left payload_end at the end of the snippet, so moving only the start makes the
    // payload everything from mini_payload on.
    l.payload_start = at("mini_payload", kLink);
    const uint32_t stage2 = at("mini_stage2", kLink);
    // Ranges are half-open and given in link addresses, even though start-up runs at the entry
    // address; its instructions must still be counted under its name.
    l.functions = {{"startup", kLink, stage2}, {"stage2", stage2, at("mini_kernel", kLink)}};
    o.layout = l;
    o.entry_state.a = {1, 0x8000'0000, 0xFFFF'FFFF, 0x1234'5678};
    // s0 to s7 receive 0x5000'0010 to 0x5000'0017, so the hand-off check can tell whether the
    // loader preserved each one.
    for (unsigned reg = 16; reg <= 23; ++reg)
        o.entry_state.gpr.emplace_back(reg, 0x5000'0000u + reg);
    return o;
}

TEST_P(MiniLoader, HandsOffAtTheKernelWithTheEntryArgumentsAndTracesBothPlaces)
{
    const uint32_t entry = GetParam();
    const Report r = run(mini_loader(entry));
    ASSERT_EQ(r.end, EndKind::Handoff) << r.end_detail;
    ASSERT_TRUE(r.handoff);
    // The kernel is entered at its cached address even when the loader itself was entered through
    // kseg1.
    EXPECT_EQ(r.handoff->pc, kLoad);
    EXPECT_EQ(r.handoff->a(0), 1u);
    EXPECT_EQ(r.handoff->a(1), 0x8000'0000u);
    EXPECT_EQ(r.handoff->a(2), 0xFFFF'FFFFu);
    EXPECT_EQ(r.handoff->a(3), 0x1234'5678u);
    for (unsigned reg = 16; reg <= 23; ++reg)
        EXPECT_EQ(r.handoff->gpr[reg], 0x5000'0000u + reg);

    ASSERT_EQ(r.cache_ops.size(), 2u);
    // The first operation is start-up's and keeps the segment it was entered through; the second
    // comes from stage two, which runs at the link address for either entry.
    EXPECT_EQ(r.cache_ops[0].pc, at("mini_cache_1", entry));
    EXPECT_EQ(r.cache_ops[0].address, kLink);
    EXPECT_EQ(r.cache_ops[1].pc, at("mini_cache_2", kLink));
    EXPECT_EQ(r.cache_ops[1].address, kLoad);
    ASSERT_EQ(r.syncs.size(), 1u);
    EXPECT_EQ(r.syncs[0].cache_ops_before, 1u);

    // Every instruction is start-up's (at its run address) or the second stage's.
    ASSERT_TRUE(r.instructions_at_handoff);
    EXPECT_EQ(*r.instructions_at_handoff, r.instructions);
    ASSERT_TRUE(r.function("startup") && r.function("stage2"));
    EXPECT_GT(r.function("startup")->instructions, 0u);
    EXPECT_GT(r.function("stage2")->instructions, 0u);
    // Together with the zero below, this shows that no instruction is lost or counted twice,
    // although the two functions run at different places.
    EXPECT_EQ(r.function("startup")->instructions + r.function("stage2")->instructions, r.instructions);
    EXPECT_EQ(r.instructions_outside_functions, 0u);

    EXPECT_TRUE(r.writes_checked);
    // The copied kernel counts as an allowed write here because the stream header at payload_start
    // can be read; WithoutTheStreamHeaderTheKernelIsABadWrite shows the opposite.
    EXPECT_TRUE(r.clean()) << r.bad_write_bytes << " bad bytes";
}

INSTANTIATE_TEST_SUITE_P(Entries, MiniLoader, testing::Values(kLoad, 0xA006'0000u));

TEST(MiniLoaderKernel, RunsOnAfterTheHandoffToTheKernelsHalt)
{
    Options o = mini_loader(kLoad);
    o.run_kernel = true;
    const Report r = run(o);
    EXPECT_EQ(r.end, EndKind::Halt);
    ASSERT_TRUE(r.handoff);
    EXPECT_EQ(r.handoff->pc, kLoad);
    EXPECT_EQ(r.console, "K");
    // The kernel runs from its copy at kLoad, so the halt lies as far from kLoad as its label lies
    // from mini_kernel in the snippet.
    EXPECT_EQ(r.final_state.pc, kLoad + Snippets::get().offset("mini_kernel_halt") - Snippets::get().offset("mini_kernel"));
    // As in the other halt tests, the branch to itself is not counted, only the three instructions
    // before it.
    EXPECT_EQ(r.instructions, *r.instructions_at_handoff + 3); // up to the kernel's spin
    EXPECT_EQ(r.cache_ops.size(), 2u); // the kernel is not traced
}

TEST(MiniLoaderKernel, WithoutTheStreamHeaderTheKernelIsABadWrite)
{
    Options o = mini_loader(kLoad);
    // Moves the header address 1 MiB past the link start. Without a header the write check has no
    // kernel range to allow, so the copy at kLoad is reported although the hand-off still
    // succeeds.
    o.layout->payload_start = o.layout->link_start + 0x10'0000; // outside the image: no header
    const Report r = run(o);
    EXPECT_EQ(r.end, EndKind::Handoff);
    ASSERT_FALSE(r.bad_writes.empty());
    EXPECT_EQ(r.bad_writes.front().begin, kLoad); // bytes equal by chance split the range
    // The difference of the two offsets is the kernel's length, since the payload follows it in
    // the snippet. This is an upper bound because final bytes that match the old contents would
    // end the last range early.
    EXPECT_LE(r.bad_writes.back().end, kLoad + Snippets::get().offset("mini_payload") - Snippets::get().offset("mini_kernel"));
}

} // namespace
