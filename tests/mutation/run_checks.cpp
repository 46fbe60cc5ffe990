/*
 * Judges a finished boot from the simulator's report and the memory left on the board. The boot is
 * first sorted into an End by how it stopped and what it printed, and that end is compared with
 * the host's prediction; then come the checks of reads, writes, loader image, hand-off state and
 * kernel bytes. Each check appends to one list of findings and none prevents the next, so one boot
 * can carry several. An empty list is a pass.
 */
#include "run_checks.h"

#include <algorithm>
#include <cstdio>

namespace mutation {

namespace {

std::string hex8(uint32_t v)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// The tail of a console, printable, for a finding's detail.
std::string console_tail(const std::string &console)
{
    // The limit of 80 counts characters before escaping, so the text returned can be longer.
    std::string out;
    for (char c : console.substr(console.size() > 80 ? console.size() - 80 : 0))
        out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
    return out;
}

// An end is recognised only when both the kind of stop and the whole console text match. One
// character too many or too few gives End::Other.
End classify(const RunInput &in, const boardsim::Report &r)
{
    const uint32_t kernel_load = in.layout.kernel_load;
    if (r.end == boardsim::EndKind::Handoff && r.console == transcript(End::Handoff, in.prefix, kernel_load))
        return End::Handoff;
    // The halts spin in the running loader's code.
    const bool spins_in_loader = r.final_state.pc >= in.layout.link_start && r.final_state.pc < in.layout.code_end;
    // The three halts stop alike, with pc between link_start and code_end; only their console text
    // tells them apart.
    if (r.end == boardsim::EndKind::Halt && spins_in_loader)
        for (End e : {End::PropertiesHalt, End::DataErrorHalt, End::OversizeHalt})
            if (r.console == transcript(e, in.prefix, kernel_load))
                return e;
    return End::Other;
}

void check_stream_reads(const RunInput &in, const boardsim::Board &board, std::vector<Finding> &out)
{
    const boardsim::LoaderLayout &l = in.layout;
    // Both words are read from the loader's own variables in memory after the run, through the
    // addresses in its symbol table.
    const uint32_t cursor = board.read_word(l.symbols.at("payload_cursor"));
    const uint32_t left = board.read_word(l.symbols.at("payload_left"));
    // Taking a 13-byte header from a 12-byte stream leaves the cursor one past payload_end and is
    // reported as 1 byte. The return avoids further findings about the same overrun.
    if (cursor > l.payload_end) {
        out.push_back({Violation::StreamRead, "the header step read " + std::to_string(cursor - l.payload_end) +
                                                  " bytes past the stream's end (stream of " +
                                                  std::to_string(in.stream_size) + " bytes)"});
        return;
    }
    // A stream that holds its header: the header step reads exactly those 13 bytes, and the
    // decoder never moves the two words. A shorter one may be refused before the cursor is set.
    if (in.stream_size < kHeaderBytes && cursor == 0)
        return;
    if (in.stream_size >= kHeaderBytes && cursor != l.payload_start + kHeaderBytes)
        out.push_back({Violation::StreamRead, "payload_cursor " + hex8(cursor) + " after the header step"});
    // Cursor and remaining count must always add up to the end: for a stream of 100 bytes,
    // payload_start + 13 goes with 87 left. The sum is taken in 32 bits, so a count that wrapped
    // below zero still adds up when the cursor passed the end by the same amount.
    if (uint32_t(cursor + left) != l.payload_end)
        out.push_back({Violation::StreamRead, "payload_cursor " + hex8(cursor) + " + payload_left " + hex8(left) +
                                                  " is not the stream's end " + hex8(l.payload_end)});
}

void check_loader_image(const RunInput &in, const boardsim::Board &board, std::vector<Finding> &out)
{
    const boardsim::LoaderLayout &l = in.layout;
    // Covers everything from link_start to the end of the payload. The segment begins at
    // link_start, so byte i of the program belongs at link_start + i. Only the first difference is
    // reported.
    const uint32_t n = l.payload_end - l.link_start;
    const auto now = board.read(l.link_start, n);
    for (uint32_t i = 0; i < n; ++i)
        if (now[i] != in.program.bytes[i]) {
            out.push_back({Violation::LoaderChanged, "first changed byte at " + hex8(l.link_start + i)});
            return;
        }
}

void check_handoff(const RunInput &in, const boardsim::Report &r, std::vector<Finding> &out)
{
    // The caller must have checked that r.handoff holds a value.
    const boardsim::CpuState &k = *r.handoff;
    if (k.pc != in.layout.kernel_load)
        out.push_back({Violation::HandoffState, "entered at " + hex8(k.pc)});
    if (k.sp() != in.layout.stack_top - 16)
        out.push_back({Violation::HandoffState, "sp " + hex8(k.sp())});
    for (int i = 0; i < 4; ++i)
        if (k.a(i) != in.boot_args[i])
            out.push_back({Violation::HandoffState, "a" + std::to_string(i) + " " + hex8(k.a(i)) + ", given " + hex8(in.boot_args[i])});
}

// The kernel area as the host's decoding over the same starting bytes leaves it.
void check_kernel_area(const RunInput &in, const boardsim::Board &board, std::vector<Finding> &out)
{
    const Bytes &want = in.expected.kernel_area;
    // Reads exactly as many bytes as are expected, because std::mismatch is given no end for the
    // second range.
    const Bytes now = board.read(in.layout.kernel_load, uint32_t(want.size()));
    const auto diff = std::mismatch(want.begin(), want.end(), now.begin());
    if (diff.first != want.end())
        out.push_back({Violation::KernelBytes, "kernel area differs from the host's decoding at offset " +
                                                   std::to_string(diff.first - want.begin()) + " of " +
                                                   std::to_string(want.size())});
}

} // namespace

const char *violation_name(Violation v)
{
    // Without a default label, a compiler that checks enum switches can point out a new Violation
    // that has no name here.
    switch (v) {
    case Violation::OtherEnd: return "other end";
    case Violation::UnexpectedEnd: return "unexpected end";
    case Violation::Exception: return "exception";
    case Violation::UartViolation: return "UART violation";
    case Violation::BadWrite: return "write outside the regions";
    case Violation::StreamRead: return "read outside the stream";
    case Violation::LoaderChanged: return "loader image changed";
    case Violation::HandoffState: return "hand-off state";
    case Violation::KernelBytes: return "kernel bytes";
    }
    return "?";
}

RunVerdict judge_run(const RunInput &in, const boardsim::Report &r, const boardsim::Board &board)
{
    RunVerdict v;
    v.end = classify(in, r);
    auto &out = v.findings;
    // At most one of these three findings is made. An unrecognised end is not compared with the
    // prediction as well. Where nothing is predicted, any of the halts is accepted but a hand-off
    // is not.
    if (v.end == End::Other)
        out.push_back({Violation::OtherEnd, std::string(boardsim::end_kind_name(r.end)) + " (" + r.end_detail +
                                                ") at pc " + hex8(r.final_state.pc) + ", console ends \"" +
                                                console_tail(r.console) + "\""});
    else if (in.expected.end && v.end != *in.expected.end)
        out.push_back({Violation::UnexpectedEnd, std::string("expected ") + end_name(*in.expected.end)});
    else if (!in.expected.end && v.end == End::Handoff)
        out.push_back({Violation::UnexpectedEnd, "a stream shorter than its header was entered as a kernel"});

    if (r.exception)
        out.push_back({Violation::Exception, r.exception->name + " at " + hex8(r.exception->pc) + " address " + hex8(r.exception->address)});
    if (!r.uart_violations.empty())
        out.push_back({Violation::UartViolation, std::to_string(r.uart_violations.size()) + " accesses, first at pc " +
                                                     hex8(r.uart_violations.front().pc)});
    // An unchecked run is a finding in itself; otherwise its empty bad_writes would pass for a
    // boot without stray writes.
    if (!r.writes_checked)
        out.push_back({Violation::BadWrite, "the simulator did not check writes"});
    else if (!r.bad_writes.empty())
        out.push_back({Violation::BadWrite, std::to_string(r.bad_write_bytes) + " bytes, first at " + hex8(r.bad_writes.front().begin)});

    check_stream_reads(in, board, out);
    check_loader_image(in, board, out);
    // Depends on the report, not on v.end, so the registers are also checked when a hand-off was
    // classed as Other because of its console text.
    if (r.handoff)
        check_handoff(in, r, out);
    // An empty prediction never equals v.end. The bytes are compared only when the boot reached
    // the predicted end, since after another end they may differ for a reason already reported.
    // This includes a data error, where the part decoded before it must match too.
    if (in.expected.end == v.end && !in.expected.kernel_area.empty())
        check_kernel_area(in, board, out);
    return v;
}

} // namespace mutation
