/*
 * Writes a run report as one JSON object by appending to a single string, in a fixed key order and
 * without building a document tree. The Json writer places commas and quotes but relies on its
 * callers to pair open() with close() and to put a key() before each value in an object. cpu(),
 * uart_access() and regions() write the shapes that occur more than once, called by report_json()
 * between its own keys. Optional parts of the report leave their key out instead of writing null.
 */
#include "sim/report_json.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace boardsim {

namespace {

// Comma placement hangs on fresh_ alone: it is true at the start, after an opening bracket and
// after a key, where no comma may come. An object with pc and hi becomes
// {"pc":"0x00000000","hi":"0x00000000"}: the brace and the colon suppress the comma, and the
// finished value lets the next key add one. Nesting is not checked.
class Json {
public:
    std::string out;

    void open(char c) { sep(); out += c; fresh_ = true; }
    // There is no sep() here, as JSON allows no comma before a closing bracket. Clearing fresh_
    // makes even an empty [] count as a finished value, so that what follows gets its comma.
    void close(char c) { out += c; fresh_ = false; }
    void key(const char *k) { sep(); str(k); out += ':'; fresh_ = true; }
    // Quoted because JSON has no hexadecimal numbers.
    void hex(uint32_t v) { char b[16]; std::snprintf(b, sizeof b, "\"0x%08x\"", v); put(b); }
    void num(uint64_t v) { put(std::to_string(v)); }
    void real(double v) { char b[32]; std::snprintf(b, sizeof b, "%.6f", v); put(b); }
    void boolean(bool v) { put(v ? "true" : "false"); }
    void text(const std::string &s) { sep(); str(s); fresh_ = false; }

private:
    bool fresh_ = true;
    void sep() { if (!fresh_) out += ','; fresh_ = false; }
    void put(const std::string &s) { sep(); out += s; }
    void str(const std::string &s)
    {
        out += '"';
        for (unsigned char c : s) {
            if (c == '"' || c == '\\') { out += '\\'; out += char(c); }
            else if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else if (c < 0x20 || c >= 0x7F) { char b[8]; std::snprintf(b, sizeof b, "\\u%04x", c); out += b; }
            else out += char(c);
        }
        out += '"';
    }
};

void cpu(Json &j, const char *name, const CpuState &s)
{
    // Indexed by register number, so the order must stay that of s.gpr: names[29] is sp.
    static const char *const names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                          "t3", "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                          "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    j.key(name);
    j.open('{');
    j.key("pc"); j.hex(s.pc);
    j.key("gpr");
    j.open('{');
    for (int i = 0; i < 32; ++i) { j.key(names[i]); j.hex(s.gpr[i]); }
    j.close('}');
    j.key("hi"); j.hex(s.hi);
    j.key("lo"); j.hex(s.lo);
    j.key("cp0");
    j.open('{');
    const std::pair<const char *, uint32_t> cp0[] = {
        {"status", s.cp0.status}, {"config", s.cp0.config}, {"cause", s.cp0.cause}, {"watchlo", s.cp0.watchlo},
        {"watchhi", s.cp0.watchhi}, {"count", s.cp0.count}, {"compare", s.cp0.compare}, {"epc", s.cp0.epc},
        {"badvaddr", s.cp0.badvaddr}};
    for (const auto &[k, v] : cp0) { j.key(k); j.hex(v); }
    j.close('}');
    j.close('}');
}

void uart_access(Json &j, const UartAccess &a)
{
    j.open('{');
    j.key("pc"); j.hex(a.pc);
    j.key("address"); j.hex(a.address);
    j.key("offset"); j.num(a.offset);
    j.key("size"); j.num(a.size);
    j.key("write"); j.boolean(a.write);
    j.key("value"); j.hex(a.value);
    j.key("violation"); j.boolean(a.violation);
    j.key("kernel"); j.boolean(a.kernel);
    j.close('}');
}

void regions(Json &j, const char *name, const std::vector<Region> &rs)
{
    j.key(name);
    j.open('[');
    for (const Region &r : rs) {
        j.open('{');
        if (!r.name.empty()) { j.key("name"); j.text(r.name); }
        j.key("begin"); j.hex(r.begin);
        j.key("end"); j.hex(r.end);
        j.close('}');
    }
    j.close(']');
}

} // namespace

std::string report_json(const Report &r, const JsonDetail &detail)
{
    Json j;
    j.open('{');
    j.key("end"); j.text(end_kind_name(r.end));
    j.key("end_detail"); j.text(r.end_detail);
    j.key("clean"); j.boolean(r.clean());
    j.key("console"); j.text(r.console);

    j.key("uart");
    j.open('{');
    // The two counts cover the whole log even when the log itself is left out; the violations are
    // listed in full either way.
    j.key("accesses"); j.num(r.uart_log.size());
    j.key("kernel_accesses");
    j.num(uint64_t(std::count_if(r.uart_log.begin(), r.uart_log.end(), [](const UartAccess &a) { return a.kernel; })));
    j.key("violations");
    j.open('[');
    for (const UartAccess &a : r.uart_violations) uart_access(j, a);
    j.close(']');
    if (detail.uart_log) {
        j.key("log");
        j.open('[');
        for (const UartAccess &a : r.uart_log) uart_access(j, a);
        j.close(']');
    }
    j.close('}');

    j.key("soc_accesses");
    j.open('[');
    for (const SocAccess &a : r.soc_accesses) {
        j.open('{');
        j.key("block"); j.text(a.block);
        j.key("register"); j.text(a.reg);
        j.key("offset"); j.num(a.offset);
        j.key("write"); j.boolean(a.write);
        j.key("value"); j.hex(a.value);
        j.key("pc"); j.hex(a.pc);
        j.key("address"); j.hex(a.address);
        j.key("kernel"); j.boolean(a.kernel);
        j.close('}');
    }
    j.close(']');

    j.key("loader_instructions_traced"); j.boolean(r.loader_instructions_traced);
    j.key("cache_ops");
    j.open('{');
    j.key("count"); j.num(r.cache_ops.size());
    // The start values are the far ends of the range, so the first address replaces both:
    // 0x80001000 and then 0x80000020 give lowest 0x80000020 and highest 0x80001000. An entry
    // arises only when an operation is counted, so no op is written with a count of 0.
    struct Summary { uint64_t count = 0; uint32_t lowest = ~0u, highest = 0; };
    // Ordered by op number, which keeps the output independent of the order the operations ran in.
    std::map<uint8_t, Summary> by_op;
    for (const CacheOp &c : r.cache_ops) {
        Summary &s = by_op[c.op];
        ++s.count;
        s.lowest = std::min(s.lowest, c.address);
        s.highest = std::max(s.highest, c.address);
    }
    j.key("by_op");
    j.open('[');
    for (const auto &[op, s] : by_op) {
        j.open('{');
        j.key("op"); j.num(op);
        j.key("count"); j.num(s.count);
        j.key("lowest"); j.hex(s.lowest);
        j.key("highest"); j.hex(s.highest);
        j.close('}');
    }
    j.close(']');
    if (detail.cache_ops) {
        j.key("all");
        j.open('[');
        for (const CacheOp &c : r.cache_ops) {
            j.open('{');
            j.key("pc"); j.hex(c.pc);
            j.key("op"); j.num(c.op);
            j.key("address"); j.hex(c.address);
            j.close('}');
        }
        j.close(']');
    }
    j.close('}');

    j.key("syncs");
    j.open('[');
    for (const SyncOp &s : r.syncs) {
        j.open('{');
        j.key("pc"); j.hex(s.pc);
        j.key("cache_ops_before"); j.num(s.cache_ops_before);
        j.close('}');
    }
    j.close(']');

    j.key("cp0_trace");
    j.open('[');
    for (const Cp0Event &e : r.cp0_trace) {
        j.open('{');
        j.key("pc"); j.hex(e.pc);
        // An ehb carries no register or value here, so only its pc and name are written; any other
        // kind goes out as mtc0.
        if (e.kind == Cp0Event::Ehb) {
            j.key("insn"); j.text("ehb");
        } else {
            j.key("insn"); j.text("mtc0");
            j.key("reg"); j.num(e.reg);
            j.key("sel"); j.num(e.sel);
            j.key("value"); j.hex(e.value);
        }
        j.close('}');
    }
    j.close(']');

    cpu(j, "entry", r.entry);
    if (r.handoff) cpu(j, "handoff", *r.handoff);
    if (r.stop) cpu(j, "stop", *r.stop);
    cpu(j, "final", r.final_state);

    if (r.exception) {
        const ExceptionInfo &e = *r.exception;
        // Indexed by e.kind, so the strings must follow the order of the enumerators, and a new
        // kind needs its string here.
        static const char *const kinds[] = {"cpu", "read-unmapped", "write-unmapped", "fetch-unmapped", "emulator-error"};
        j.key("exception");
        j.open('{');
        j.key("kind"); j.text(kinds[e.kind]);
        // A negative code is left out: cast to unsigned, -1 would be written as
        // 18446744073709551615.
        if (e.code >= 0) { j.key("code"); j.num(uint64_t(e.code)); }
        j.key("name"); j.text(e.name);
        j.key("pc"); j.hex(e.pc);
        j.key("pc_exact"); j.boolean(e.pc_exact);
        j.key("block_pc"); j.hex(e.block_pc);
        j.key("address"); j.hex(e.address);
        j.close('}');
    }

    j.key("writes_checked"); j.boolean(r.writes_checked);
    j.key("writes_checked_at_handoff"); j.boolean(r.writes_checked_at_handoff);
    regions(j, "allowed_regions", r.allowed_regions);
    regions(j, "bad_writes", r.bad_writes);
    j.key("bad_write_bytes"); j.num(r.bad_write_bytes);
    j.key("bad_writes_truncated"); j.boolean(r.bad_writes_truncated);
    j.key("stack_depth"); j.num(r.stack_depth);

    j.key("instructions"); j.num(r.instructions);
    if (r.instructions_at_handoff) { j.key("instructions_at_handoff"); j.num(*r.instructions_at_handoff); }
    j.key("instructions_outside_functions"); j.num(r.instructions_outside_functions);
    j.key("functions");
    j.open('[');
    for (const FunctionCount &f : r.functions) {
        j.open('{');
        j.key("name"); j.text(f.name);
        j.key("begin"); j.hex(f.begin);
        j.key("end"); j.hex(f.end);
        j.key("instructions"); j.num(f.instructions);
        j.close('}');
    }
    j.close(']');
    j.key("wall_seconds"); j.real(r.wall_seconds);
    j.key("mips"); j.real(r.mips());
    j.close('}');
    // The writer puts no line break anywhere else, and str() escapes those inside strings, so the
    // whole report is a single line.
    j.out += '\n';
    return j.out;
}

} // namespace boardsim
