// The Unicorn callbacks. The block hook runs for every translation block executed and is
// kept to a handful of arithmetic operations; everything else is hooked only where needed.
#include "sim/board_impl.h"
#include "sim/exception_names.h"
#include "sim/mips_decode.h"

namespace boardsim {

void Board::Impl::request(Pending p)
{
    if (pending == Pending::None)
        pending = p;
    uc_emu_stop(uc);
}

void Board::Impl::on_block(uc_engine *uc, uint64_t address, uint32_t size, void *user)
{
    Impl &b = *static_cast<Impl *>(user);
    Hot &h = b.hot;
    if (h.in_rom_stub) // the boot monitor's own instructions are not the program's
        return;
    const uint32_t pc = uint32_t(address);
    const uint32_t n = size >> 2;

    // Every branch to itself starts a block of two instructions (branch and delay slot)
    // from its second iteration on.
    if (size == 8) {
        uint32_t w;
        if (b.ram_word(pc, w) && mips::branches_to_self(w, pc)) {
            // A block that ran into the spin ran it once: count up to the spin only.
            if (h.block_pc != pc && h.block_pc + h.block_size == pc + 8)
                b.uncount_from(pc);
            b.halt_pc = pc;
            b.request(Pending::Halt);
            return;
        }
    }
    if (h.total + n > h.limit) {
        b.request(Pending::StepLimit);
        return;
    }
    h.total += n;
    h.block_pc = pc;
    h.block_size = size;
    uint32_t off = pc - h.view_base[0];
    if (off < h.view_len[0]) {
        h.ran_at_link = true;
        h.bucket_counts[h.function_of_word[off >> 2]] += n;
    } else if ((off = pc - h.view_base[1]) < h.view_len[1]) {
        h.bucket_counts[h.function_of_word[off >> 2]] += n;
    }
    (void)uc;
}

void Board::Impl::on_site(uc_engine *, uint64_t address, uint32_t, void *user)
{
    const Site &s = *static_cast<Site *>(user);
    Impl &b = *s.impl;
    uint32_t w;
    if (!b.ram_word(uint32_t(address), w) || w != s.word)
        return; // overwritten since the scan
    const uint32_t pc = uint32_t(address);
    if (mips::is_cache(w)) {
        b.rep.cache_ops.push_back({pc, b.gpr(mips::rs(w)) + uint32_t(mips::simm16(w)), uint8_t(mips::cache_op(w))});
    } else if (mips::is_sync(w)) {
        b.rep.syncs.push_back({pc, b.rep.cache_ops.size()});
    } else if (mips::is_mtc0(w)) {
        b.rep.cp0_trace.push_back({Cp0Event::Mtc0, pc, uint8_t(mips::rd(w)), uint8_t(mips::cp0_sel(w)), b.gpr(mips::rt(w))});
    } else if (mips::is_ehb(w)) {
        b.rep.cp0_trace.push_back({Cp0Event::Ehb, pc, 0, 0, 0});
    }
}

void Board::Impl::on_handoff(uc_engine *, uint64_t address, uint32_t, void *user)
{
    Impl &b = *static_cast<Impl *>(user);
    if (b.handoff_done || !b.hot.ran_at_link)
        return;
    b.handoff_done = true;
    b.uncount_from(uint32_t(address));
    b.request(Pending::Handoff);
}

void Board::Impl::on_stop_at(uc_engine *, uint64_t address, uint32_t, void *user)
{
    Impl &b = *static_cast<Impl *>(user);
    if (b.stop_done || b.pending != Pending::None)
        return;
    b.stop_done = true;
    b.uncount_from(uint32_t(address));
    b.request(Pending::StopAt);
}

void Board::Impl::on_interrupt(uc_engine *uc, uint32_t intno, void *user)
{
    Impl &b = *static_cast<Impl *>(user);
    ExceptionInfo e;
    e.kind = ExceptionInfo::Cpu;
    e.code = int(intno);
    e.name = exception_name(intno);
    e.block_pc = b.hot.block_pc;
    e.pc = b.hot.block_pc;
    if (intno == kExcpSyscall) {
        // The emulator has already stepped past a system call.
        uint32_t next;
        uc_reg_read(uc, UC_MIPS_REG_PC, &next);
        e.pc = next - 4;
        e.pc_exact = true;
    }
    b.exception = e;
    b.request(Pending::Exception);
}

bool Board::Impl::on_invalid(uc_engine *, uc_mem_type type, uint64_t address, int, int64_t, void *user)
{
    Impl &b = *static_cast<Impl *>(user);
    ExceptionInfo e;
    switch (type) {
    case UC_MEM_WRITE_UNMAPPED:
    case UC_MEM_WRITE_PROT:
        e.kind = ExceptionInfo::WriteUnmapped;
        e.name = "store to unmapped address";
        break;
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
        e.kind = ExceptionInfo::FetchUnmapped;
        e.name = "fetch from unmapped address";
        break;
    default:
        e.kind = ExceptionInfo::ReadUnmapped;
        e.name = "load from unmapped address";
        break;
    }
    e.address = uint32_t(address);
    e.block_pc = b.hot.block_pc;
    e.pc = e.kind == ExceptionInfo::FetchUnmapped ? e.address : b.hot.block_pc;
    e.pc_exact = e.kind == ExceptionInfo::FetchUnmapped;
    if (!b.exception)
        b.exception = e;
    if (b.pending == Pending::None)
        b.pending = Pending::Exception;
    return false;
}

BusAccess Board::Impl::locate_mmio(const RegisterBlock &block, uint64_t offset, unsigned size, bool write)
{
    // Unicorn reports the block's start as the pc of an MMIO access. Pin it to the load or
    // store whose effective address, from the registers now, is the one accessed; accesses
    // of one pass through a block come in program order, so search on from the last one.
    const uint32_t physical_address = block.physical_base() + uint32_t(offset);
    BusAccess a{uint32_t(offset), size, hot.block_pc, 0, write, handoff_done};
    const bool same_pass = hot.total == mmio_seen_total && hot.block_pc == mmio_seen_block;
    mmio_seen_total = hot.total;
    mmio_seen_block = hot.block_pc;
    const auto regs = gprs();
    const uint32_t end = hot.block_pc + hot.block_size;
    for (uint32_t from : {same_pass ? mmio_last_pc + 4 : hot.block_pc, hot.block_pc}) {
        for (uint32_t pc = from; pc < end; pc += 4) {
            uint32_t w;
            if (!ram_word(pc, w))
                break;
            const auto m = mips::decode_mem(w);
            if (!m || m->write != write || m->size != size)
                continue;
            const uint32_t ea = mips::effective_address(*m, regs);
            if (physical(ea) == (m->word_aligned ? physical_address & ~3u : physical_address)) {
                a.pc = mmio_last_pc = pc;
                a.address = ea;
                return a;
            }
        }
    }
    mmio_last_pc = hot.block_pc;
    return a;
}

void Board::Impl::not_decoded(const RegisterBlock &block, const BusAccess &a)
{
    // An MMIO callback cannot refuse the access: the load reads 0, the store is dropped, and
    // the run ends after the current block, pinned to the instruction that made the access.
    ExceptionInfo e;
    e.kind = a.write ? ExceptionInfo::WriteUnmapped : ExceptionInfo::ReadUnmapped;
    e.name = std::string(a.write ? "store to" : "load from") + " a " + block.name() + " register the board does not model";
    e.address = a.address ? a.address : 0xA000'0000u | (block.physical_base() + a.offset);
    e.block_pc = hot.block_pc;
    e.pc = a.pc;
    e.pc_exact = a.address != 0;
    if (!exception)
        exception = e;
    request(Pending::Exception);
}

uint64_t Board::Impl::on_mmio_read(uc_engine *, uint64_t offset, unsigned size, void *user)
{
    const MmioRoute &r = *static_cast<MmioRoute *>(user);
    const BusAccess a = r.impl->locate_mmio(*r.block, offset, size, false);
    if (!r.block->decodes(a)) {
        r.impl->not_decoded(*r.block, a);
        return 0;
    }
    return r.block->read(a);
}

void Board::Impl::on_mmio_write(uc_engine *, uint64_t offset, unsigned size, uint64_t value, void *user)
{
    const MmioRoute &r = *static_cast<MmioRoute *>(user);
    const BusAccess a = r.impl->locate_mmio(*r.block, offset, size, true);
    if (!r.block->decodes(a)) {
        r.impl->not_decoded(*r.block, a);
        return;
    }
    r.block->write(a, uint32_t(value));
}

void Board::Impl::on_console(uint8_t byte)
{
    if (opt.console_sink)
        opt.console_sink(byte);
    const std::string &text = opt.stop_on_console;
    if (text.empty())
        return;
    if (!console_text_seen) {
        console_tail.push_back(char(byte));
        if (console_tail.size() > text.size())
            console_tail.erase(0, 1);
        console_text_seen = console_tail == text;
    }
    if (console_text_seen && byte == '\n')
        request(Pending::ConsoleText);
}

} // namespace boardsim
