// The board's SoC side proven on small hand-written programs (soc_selftest_snippets.S): the
// reset/misc and PLL registers and their log, accesses no modelled register answers, the
// kernel's own use of the UART after the hand-off, the write check taken at the hand-off and
// the stop on console text.
#include "sim/board.h"
#include "sim/pll_block.h"
#include "sim/reset_misc_block.h"

#include "sim_snippets.h"

#include <gtest/gtest.h>

#include <string>

using namespace boardsim;
using namespace simtest;

namespace {

// The board lives just for this call and the report is returned by value. A test that reads memory
// after the run has to keep its own Board, as the KernelPort test does.
Report run(Options o)
{
    Board b(std::move(o));
    return b.run();
}

// ---- Reset/misc and PLL registers ----

TEST(SocRegisters, ReadTheirValuesKeepWhatIsWrittenAndLogEachAccess)
{
    const Report r = run(snippet("soc_registers"));
    ASSERT_EQ(r.end, EndKind::Halt) << r.end_detail;
    EXPECT_TRUE(r.clean());
    const auto &g = r.final_state.gpr;
    // The mask drops the low four bits, so this line judges the rest of the ID; the access table
    // below pins the whole word at 0x1150.
    EXPECT_EQ(g[8] & 0xFFF0, 0x1150u) << "t0: REV_ID major, QCA956x";
    EXPECT_EQ(g[9] & ResetMiscBlock::kBootstrapRefClk40, 0u) << "t1: BOOTSTRAP, 25 MHz crystal";
    EXPECT_EQ(g[18], 0x1000'0000u) << "s2: MISC_INT_ENABLE after the read-modify-write";
    EXPECT_EQ(g[19], 0x8u) << "s3: MISC_INT_STATUS as written";

    // The clock the kernel derives from the PLL words: 25 MHz * nint / refdiv / 2^outdiv.
    const uint32_t cpu_refdiv = (g[10] >> 12) & 0x1F, cpu_outdiv = (g[10] >> 19) & 7, cpu_nint = (g[11] >> 18) & 0x1FF;
    // The DDR divider fields sit four bits higher than the CPU ones, at 16 and 23 instead of 12
    // and 19, while nint starts at bit 18 in both.
    const uint32_t ddr_refdiv = (g[12] >> 16) & 0x1F, ddr_outdiv = (g[12] >> 23) & 7, ddr_nint = (g[13] >> 18) & 0x1FF;
    // Both dividers must be nonzero before the divisions below, so these are assertions that leave
    // the test rather than expectations.
    ASSERT_NE(cpu_refdiv, 0u);
    ASSERT_NE(ddr_refdiv, 0u);
    // Multiplication and division bind tighter than the shift, so this is (25 * nint / refdiv) >>
    // outdiv in whole MHz. With nint 31, refdiv 1 and outdiv 0, for example, it gives 775.
    EXPECT_EQ(25 * cpu_nint / cpu_refdiv >> cpu_outdiv, 775u) << "CPU MHz";
    EXPECT_EQ(25 * ddr_nint / ddr_refdiv >> ddr_outdiv, 650u) << "DDR MHz";
    EXPECT_EQ(g[14] & 0x1C, 0u) << "t6: no PLL bypassed";
    EXPECT_EQ((g[14] >> 5) & 0x1F, 0u) << "CPU post-divider";
    EXPECT_EQ((g[14] >> 15) & 0x1F, 2u) << "AHB post-divider";

    struct Want {
        const char *block, *reg;
        uint32_t offset;
        bool write;
        uint32_t value;
        const char *label; // null: the instruction after the previous one
    };
    // One row per expected access, in program order. The three rows without a label follow
    // soc_pll_0 at 4, 8 and 12 bytes, so those four loads must stay adjacent in the snippet.
    const Want want[] = {
        {"reset", "REV_ID", 0x90, false, 0x1150, "soc_rev_id"},
        {"reset", "MISC_INT_ENABLE", 0x14, true, 0, "soc_int_enable_0"},
        {"reset", "MISC_INT_STATUS", 0x10, true, 0, "soc_int_status_0"},
        {"reset", "MISC_INT_ENABLE", 0x14, false, 0, "soc_int_enable_rmw"},
        {"reset", "MISC_INT_ENABLE", 0x14, true, 0x1000'0000, "soc_int_enable_set"},
        {"reset", "BOOTSTRAP", 0xB0, false, 0, "soc_bootstrap"},
        {"pll", "CPU_PLL_CONFIG", 0x00, false, PllBlock::kCpuPllConfigValue, "soc_pll_0"},
        {"pll", "CPU_PLL_CONFIG1", 0x04, false, PllBlock::kCpuPllConfig1Value, nullptr},
        {"pll", "DDR_PLL_CONFIG", 0x08, false, PllBlock::kDdrPllConfigValue, nullptr},
        {"pll", "DDR_PLL_CONFIG1", 0x0C, false, PllBlock::kDdrPllConfig1Value, nullptr},
        {"pll", "CPU_DDR_CLK_CTRL", 0x10, false, PllBlock::kCpuDdrClkCtrlValue, "soc_pll_4"},
        {"reset", "MISC_INT_ENABLE", 0x14, false, 0x1000'0000, "soc_int_enable_back"},
        {"reset", "MISC_INT_STATUS", 0x10, true, 8, "soc_int_status_8"},
        {"reset", "MISC_INT_STATUS", 0x10, false, 8, "soc_int_status_back"},
    };
    // Stops before the loop can index past the shorter list, and also catches an extra access that
    // no row would be compared with.
    ASSERT_EQ(r.soc_accesses.size(), std::size(want));
    uint32_t pc = 0;
    for (size_t i = 0; i < std::size(want); ++i) {
        const SocAccess &a = r.soc_accesses[i];
        const Want &w = want[i];
        SCOPED_TRACE(std::to_string(i) + ": " + w.reg);
        // pc carries over from row to row: a label sets it afresh, and a null label steps one
        // four-byte instruction on. The first row therefore needs a label.
        pc = w.label ? at(w.label) : pc + 4;
        EXPECT_EQ(a.block, w.block);
        EXPECT_EQ(a.reg, w.reg);
        EXPECT_EQ(a.offset, w.offset);
        EXPECT_EQ(a.write, w.write);
        EXPECT_EQ(a.value, w.value);
        EXPECT_EQ(a.pc, pc);
        // Wrapping the literal in std::string compares the text, not the pointers. A block other
        // than "reset" is taken to be at the PLL base, so REV_ID expects 0xB8060090 and
        // DDR_PLL_CONFIG 0xB8050008.
        EXPECT_EQ(a.address, (w.block == std::string("reset") ? 0xB806'0000u : 0xB805'0000u) + w.offset);
        EXPECT_FALSE(a.kernel);
    }
}

// ---- Accesses no modelled register answers end the run ----

struct NoRegisterCase {
    // Serves three times: as the section to load, as the stem of the label "<snippet>_at" on the
    // refused instruction, and as the test's name, which limits it to letters, digits and
    // underscores.
    const char *snippet;
    ExceptionInfo::Kind kind;
    uint32_t address;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the struct's raw
// bytes.
void PrintTo(const NoRegisterCase &c, std::ostream *os) { *os << c.snippet; }

class NoRegister : public testing::TestWithParam<NoRegisterCase> {};

TEST_P(NoRegister, EndsTheRunAtTheAccess)
{
    const NoRegisterCase &c = GetParam();
    const Report r = run(snippet(c.snippet));
    ASSERT_EQ(r.end, EndKind::Exception) << r.end_detail;
    ASSERT_TRUE(r.exception);
    EXPECT_EQ(r.exception->kind, c.kind) << r.exception->name;
    EXPECT_EQ(r.exception->address, c.address);
    EXPECT_TRUE(r.exception->pc_exact);
    const uint32_t pc = at(std::string(c.snippet) + "_at");
    EXPECT_EQ(r.exception->pc, pc);
    // Holds for a snippet that runs straight from its first word to the access, without branches.
    // An access at offset 8 gives a count of 2, since the refused instruction itself is left out.
    EXPECT_EQ(r.instructions, (pc - kLoad) / 4) << "only the instructions before it count";
    EXPECT_TRUE(r.soc_accesses.empty()) << "a refused access is not a register access";
    EXPECT_FALSE(r.clean());
}

// The rows vary one thing at a time. 0xB8060093 is the last byte of REV_ID's word, 0x98060090 is
// REV_ID through the cached window, and 0xB8050014 is the word after CPU_DDR_CLK_CTRL, the last
// PLL register at offset 0x10.
INSTANTIATE_TEST_SUITE_P(
    Table, NoRegister,
    testing::Values(NoRegisterCase{"reset_module_load", ExceptionInfo::ReadUnmapped, 0xB806'001C},
                    NoRegisterCase{"rev_id_store", ExceptionInfo::WriteUnmapped, 0xB806'0090},
                    NoRegisterCase{"rev_id_byte_load", ExceptionInfo::ReadUnmapped, 0xB806'0093},
                    NoRegisterCase{"rev_id_cached_load", ExceptionInfo::ReadUnmapped, 0x9806'0090},
                    NoRegisterCase{"pll_store", ExceptionInfo::WriteUnmapped, 0xB805'0000},
                    NoRegisterCase{"pll_past_the_table", ExceptionInfo::ReadUnmapped, 0xB805'0014},
                    NoRegisterCase{"gpio_load", ExceptionInfo::ReadUnmapped, 0xB804'0000},
                    NoRegisterCase{"ddr_load", ExceptionInfo::ReadUnmapped, 0xB800'0000}),
    [](const auto &info) { return std::string(info.param.snippet); });

// ---- The kernel's port after the hand-off ----

// The loader of kernel_port run at its link address, with the layout the write check needs.
Options kernel_port(uint32_t s7)
{
    Options o = snippet("kernel_port", kLink);
    const uint32_t size = uint32_t(o.program.bytes.size());
    LoaderLayout l;
    l.link_start = kLink;
    l.code_end = at("kp_kernel", kLink);
    l.payload_start = at("kp_payload", kLink);
    l.payload_end = kLink + size;
    // Rounds the image's end up to a 32-byte boundary: a size of 0x1A5 puts the globals at kLink +
    // 0x1C0, and a size that is already a multiple stays. The layout then stacks 32 bytes of
    // globals and 0x2000 bytes of stack, with the probability table starting at the stack top.
    l.globals_start = (kLink + size + 31) & ~31u;
    l.globals_end = l.globals_start + 32;
    l.stack_top = l.globals_end + 0x2000;
    l.prob_table = l.stack_top;
    l.kernel_load = kLoad;
    o.layout = l;
    o.run_kernel = true;
    // Register 23 is s7, which picks the refused access the kernel tries after its console text;
    // with 0 it makes none and runs to its halt.
    o.entry_state.gpr.emplace_back(23, s7);
    return o;
}

// The kernel runs at kLoad with kp_kernel as its first byte, so a label's distance from kp_kernel
// is added to kLoad: 0x80 bytes behind it means 0x80060080. The label must not lie before
// kp_kernel, or the result falls below kLoad.
uint32_t kernel_at(const std::string &label) { return kLoad + Snippets::get().offset(label) - Snippets::get().offset("kp_kernel"); }

TEST(KernelPort, TheKernelDrivesItAsAn8250WhileTheLoaderRuleStaysStrict)
{
    // Kept in the test rather than going through run(), because the last checks read the board's
    // memory.
    Board b(kernel_port(0));
    const Report r = b.run();
    ASSERT_EQ(r.end, EndKind::Halt) << r.end_detail;
    ASSERT_TRUE(r.handoff);
    EXPECT_EQ(r.final_state.pc, kernel_at("kp_halt"));
    EXPECT_EQ(r.console, "Hi\nMore\n");

    // The loader's one narrow store is its violation; nothing the kernel did is one.
    ASSERT_EQ(r.uart_violations.size(), 1u);
    EXPECT_EQ(r.uart_violations[0].pc, at("kp_loader_narrow", kLink));
    EXPECT_FALSE(r.uart_violations[0].kernel);
    size_t kernel_accesses = 0;
    for (const UartAccess &a : r.uart_log) {
        // The two programs are told apart by address: the kernel runs from kLoad, below kLink, and
        // the loader from kLink up.
        EXPECT_EQ(a.kernel, a.pc >= kLoad && a.pc < kLink) << std::hex << a.pc;
        if (a.kernel) {
            ++kernel_accesses;
            EXPECT_FALSE(a.violation) << std::hex << a.pc;
        }
    }
    // The console text is eight characters, so this asks for more than three kernel accesses per
    // character and keeps the loop above from passing on an empty log.
    EXPECT_GT(kernel_accesses, 8u * 3);

    const auto &g = r.final_state.gpr;
    EXPECT_EQ(g[17], 14u) << "s1: DLL read back with the divisor latch on";
    EXPECT_EQ(g[18], 0x05u) << "s2: IER read back";
    EXPECT_EQ(g[19], 0xC1u) << "s3: IIR: FIFOs on, no interrupt pending";
    EXPECT_EQ(g[20], 0x5Au) << "s4: SCR read back";
    EXPECT_EQ(g[21], 0x03u) << "s5: LCR read back";
    EXPECT_EQ(g[22], 0u) << "s6: MSR";
    EXPECT_EQ(g[24], 0u) << "t8: RBR, nothing received";

    // The write check judges RAM as the loader left it: the kernel's own store does not count.
    EXPECT_TRUE(r.writes_checked);
    EXPECT_TRUE(r.writes_checked_at_handoff);
    EXPECT_TRUE(r.bad_writes.empty()) << r.bad_write_bytes << " bad bytes, first at " << std::hex
                                      << (r.bad_writes.empty() ? 0 : r.bad_writes[0].begin);
    // Shows that the kernel's store really happened and changed the word. Without this pair, the
    // empty bad_writes above could just mean that nothing was stored.
    EXPECT_EQ(b.read_word(0x8000'1000), 0x1234'5678u);
    EXPECT_NE(b.read_initial_word(0x8000'1000), 0x1234'5678u);
}

struct KernelNoRegisterCase {
    const char *name;
    uint32_t s7;
    // A label inside the kernel, turned into its run address by kernel_at, not by at.
    const char *label;
    ExceptionInfo::Kind kind;
    uint32_t address;
};

void PrintTo(const KernelNoRegisterCase &c, std::ostream *os) { *os << c.name; }

class KernelPortRefuses : public testing::TestWithParam<KernelNoRegisterCase> {};

TEST_P(KernelPortRefuses, AccessesNoRegisterAnswers)
{
    const KernelNoRegisterCase &c = GetParam();
    const Report r = run(kernel_port(c.s7));
    ASSERT_EQ(r.end, EndKind::Exception) << r.end_detail;
    ASSERT_TRUE(r.exception);
    EXPECT_EQ(r.exception->kind, c.kind) << r.exception->name;
    EXPECT_EQ(r.exception->address, c.address);
    EXPECT_TRUE(r.exception->pc_exact);
    EXPECT_EQ(r.exception->pc, kernel_at(c.label));
    EXPECT_EQ(r.console, "Hi\nMore\n");
    // A kernel access that is refused ends the run as an exception and is not added here, even
    // when it is a narrow store like the loader's.
    EXPECT_EQ(r.uart_violations.size(), 1u) << "only the loader's";
}

// The registers are four bytes apart: line status, number 5, is at 0x14 and scratch, number 7, at
// 0x1C, which makes 0x20 the first address past them. The cached load aims at line status too,
// through 0x9802.
INSTANTIATE_TEST_SUITE_P(
    Table, KernelPortRefuses,
    testing::Values(KernelNoRegisterCase{"narrow_store", 1, "kp_narrow", ExceptionInfo::WriteUnmapped, 0xB802'0003},
                    KernelNoRegisterCase{"cached_load", 2, "kp_cached_at", ExceptionInfo::ReadUnmapped, 0x9802'0014},
                    KernelNoRegisterCase{"line_status_store", 3, "kp_lsr_store", ExceptionInfo::WriteUnmapped,
                                         0xB802'0014},
                    KernelNoRegisterCase{"past_the_scratch_register", 4, "kp_past_scr", ExceptionInfo::ReadUnmapped,
                                         0xB802'0020}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The stop on console text ----

struct ConsoleStopCase {
    const char *name;
    std::string text;
    EndKind end;
    std::string console; // when the run ended
};

void PrintTo(const ConsoleStopCase &c, std::ostream *os) { *os << c.name; }

class ConsoleStop : public testing::TestWithParam<ConsoleStopCase> {};

// A match does not cut the output at once: the run goes on to the end of the line in which the
// text was completed, so the expected console ends in a line feed.
TEST_P(ConsoleStop, EndsWithTheLineHoldingTheText)
{
    const ConsoleStopCase &c = GetParam();
    Options o = kernel_port(0);
    o.stop_on_console = c.text;
    const Report r = run(o);
    EXPECT_EQ(r.end, c.end) << r.end_detail;
    EXPECT_EQ(r.console, c.console);
    EXPECT_FALSE(r.exception);
    EXPECT_TRUE(r.handoff);
}

// "i\nM" is complete only at the M, so the second line is printed in full, and the first "e" is
// the last letter of "More". The absent text is the whole output plus one character, so it matches
// up to the end and the kernel still reaches its halt.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleStop,
    testing::Values(ConsoleStopCase{"first_line", "Hi", EndKind::ConsoleText, "Hi\n"},
                    ConsoleStopCase{"text_with_its_line_feed", "Hi\n", EndKind::ConsoleText, "Hi\n"},
                    ConsoleStopCase{"across_lines", "i\nM", EndKind::ConsoleText, "Hi\nMore\n"},
                    ConsoleStopCase{"one_byte", "e", EndKind::ConsoleText, "Hi\nMore\n"},
                    ConsoleStopCase{"absent", "Hi\nMore\nX", EndKind::Halt, "Hi\nMore\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
