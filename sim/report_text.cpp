/*
 * Builds a readable summary by appending formatted lines to one string. report_summary() goes from
 * how the run ended through registers, UART, SoC registers, traces and memory checks to
 * instruction counts, skipping optional sections the report does not hold. The lists of
 * violations, SoC accesses and bad writes are cut to their first entries, with the full count
 * printed above them.
 */
#include "sim/report_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace boardsim {

namespace {
constexpr size_t kSocLines = 20; // SoC register accesses listed in the summary

// Formats into a fixed buffer: text past 511 characters is cut, and the newline is added
// afterwards so that even a cut line ends properly. Each argument must match its format exactly,
// hence the c_str() calls and the casts to unsigned long long in the callers.
void line(std::string &out, const char *fmt, ...)
{
    char b[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    out += b;
    out += '\n';
}

void regs(std::string &out, const char *what, const CpuState &s)
{
    line(out, "%s: pc %08x  a0 %08x a1 %08x a2 %08x a3 %08x  sp %08x ra %08x", what, s.pc, s.a(0), s.a(1), s.a(2),
         s.a(3), s.sp(), s.ra());
    // The %*s pads an empty string to the label's width, so that Status lands under pc: for "
    // stop" that is 6 spaces plus the 2 in the format.
    line(out, "%*s  Status %08x Config %08x Cause %08x WatchLo %08x WatchHi %08x", int(std::string(what).size()), "",
         s.cp0.status, s.cp0.config, s.cp0.cause, s.cp0.watchlo, s.cp0.watchhi);
}
} // namespace

std::string report_summary(const Report &r)
{
    std::string out;
    line(out, "board-sim: %s (%s)", end_kind_name(r.end), r.end_detail.c_str());
    if (r.exception) {
        const ExceptionInfo &e = *r.exception;
        line(out, "  exception: %s at pc %08x%s, address %08x", e.name.c_str(), e.pc,
             e.pc_exact ? "" : " (start of its block)", e.address);
    }
    if (r.handoff)
        regs(out, "  hand-off", *r.handoff);
    if (r.stop)
        regs(out, "  stop", *r.stop);
    // Ends of kind Handoff and StopAt leave out the final registers; the lines above print those
    // states when the report holds them.
    if (r.end != EndKind::Handoff && r.end != EndKind::StopAt)
        regs(out, "  end", r.final_state);
    const size_t kernel_uart = size_t(std::count_if(r.uart_log.begin(), r.uart_log.end(), [](const UartAccess &a) { return a.kernel; }));
    line(out, "  console: %zu bytes; UART: %zu accesses (%zu by the kernel), %zu violations by the loader", r.console.size(),
         r.uart_log.size(), kernel_uart, r.uart_violations.size());
    for (size_t i = 0; i < std::min<size_t>(r.uart_violations.size(), 5); ++i) {
        const UartAccess &a = r.uart_violations[i];
        line(out, "    violation: %u-byte %s at +0x%02x, pc %08x", a.size, a.write ? "store" : "load", a.offset, a.pc);
    }
    if (!r.soc_accesses.empty())
        line(out, "  SoC register accesses: %zu", r.soc_accesses.size());
    for (size_t i = 0; i < std::min<size_t>(r.soc_accesses.size(), kSocLines); ++i) {
        const SocAccess &a = r.soc_accesses[i];
        line(out, "    %-5s +0x%03x %-16s %s %08x  pc %08x%s", a.block.c_str(), a.offset, a.reg.c_str(), a.write ? "w" : "r",
             a.value, a.pc, a.kernel ? "" : "  (loader)");
    }
    // With 23 accesses, 20 are listed and this line says 3 more.
    if (r.soc_accesses.size() > kSocLines)
        line(out, "    ... %zu more (--json lists all)", r.soc_accesses.size() - kSocLines);
    // Printed only for a traced run, so that a missing trace is not mistaken for a count of zero.
    if (r.loader_instructions_traced)
        line(out, "  cache ops: %zu (0x15: %llu, 0x10: %llu); sync: %zu; cp0 writes/ehb: %zu", r.cache_ops.size(),
             (unsigned long long)r.count_cache_ops(0x15), (unsigned long long)r.count_cache_ops(0x10), r.syncs.size(),
             r.cp0_trace.size());
    if (r.writes_checked) {
        line(out, "  writes outside the loader's regions%s: %llu bytes in %zu ranges%s; stack depth %u bytes",
             r.writes_checked_at_handoff ? " (at the hand-off)" : "", (unsigned long long)r.bad_write_bytes,
             r.bad_writes.size(), r.bad_writes_truncated ? " (list cut)" : "", r.stack_depth);
        for (size_t i = 0; i < std::min<size_t>(r.bad_writes.size(), 5); ++i)
            line(out, "    bad write: %08x..%08x", r.bad_writes[i].begin, r.bad_writes[i].end);
    }
    line(out, "  instructions: %llu in %.3f s (%.0f MIPS)", (unsigned long long)r.instructions, r.wall_seconds, r.mips());
    if (r.instructions_at_handoff)
        line(out, "  instructions up to the hand-off: %llu", (unsigned long long)*r.instructions_at_handoff);
    // Sorting pointers leaves the report's own order alone. Functions that ran no instructions are
    // dropped, and equal counts may come out in any order, as std::sort is not stable.
    std::vector<const FunctionCount *> fns;
    for (const FunctionCount &f : r.functions)
        if (f.instructions)
            fns.push_back(&f);
    std::sort(fns.begin(), fns.end(), [](auto *a, auto *b) { return a->instructions > b->instructions; });
    for (const FunctionCount *f : fns)
        line(out, "    %-24s %12llu", f->name.c_str(), (unsigned long long)f->instructions);
    // Tests r.functions, not fns: the row appears even if none of the listed functions ran.
    if (!r.functions.empty())
        line(out, "    %-24s %12llu", "(elsewhere)", (unsigned long long)r.instructions_outside_functions);
    return out;
}

} // namespace boardsim
