// The run: set up RAM and the register blocks, let the boot monitor load and enter the
// program, run until a hook asks for an end, and gather the report.
#include "sim/board_impl.h"
#include "sim/exception_names.h"
#include "sim/mips_decode.h"

#include <sys/mman.h>

#include <chrono>
#include <set>
#include <stdexcept>
#include <string>

namespace boardsim {

namespace {
// Physical RAM must stay below the register blocks.
constexpr uint32_t kMaxRam = 0x1800'0000;
constexpr uint32_t kPage = 0x1000;
// An address no instruction fetch can have: the run never stops at uc_emu_start's `until`.
constexpr uint64_t kNoUntil = 0xFFFF'FFFF;

// Turns a failed Unicorn call into an exception whose text joins the step named by the caller and
// Unicorn's own message.
void check(uc_err e, const char *what)
{
    if (e != UC_ERR_OK)
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(e));
}

// Both segments are unmapped windows on the same low 512 MiB, so one range test covers the cached
// and the uncached alias.
bool in_kseg01(uint32_t a) { return a >= 0x8000'0000 && a < 0xC000'0000; }
} // namespace

// Checks the options before it acquires anything, then settles the addresses, and only then
// allocates RAM and opens the emulator.
Board::Impl::Impl(Options o) : opt(std::move(o))
{
    if (opt.ram_bytes == 0 || opt.ram_bytes % kPage || opt.ram_bytes > kMaxRam)
        throw std::runtime_error("RAM size must be a multiple of 4 KiB, at most 384 MiB");
    if (opt.program.bytes.empty())
        throw std::runtime_error("empty program");
    ram_bytes = opt.ram_bytes;
    load = opt.load_at.value_or(opt.program.load_address);
    // The entry keeps its distance from the load address when the program moves. With load address
    // 0x80060000, entry 0x80060010 and load_at 0x80100000, the offset is 0x10, so entry becomes
    // 0x80100010 and run_base 0x80100000. An entry option of 0xA0100010 gives run_base 0xA0100000:
    // run_base follows the alias the code executes through, not the one it was loaded through.
    const uint32_t entry_offset = opt.program.entry - opt.program.load_address;
    entry = opt.entry.value_or(load + entry_offset);
    run_base = entry - entry_offset;
    // The sum is made in 64 bits so that a large program cannot wrap it past the comparison.
    if (!in_kseg01(load) || uint64_t(physical(load)) + opt.program.bytes.size() > ram_bytes)
        throw std::runtime_error("the program does not fit in RAM at its load address");
    if (opt.layout)
        kernel_load = opt.layout->kernel_load;

    // RAM is host memory that Unicorn maps by pointer, so this class and the emulated processor
    // work on the same bytes without copying.
    void *p = mmap(nullptr, ram_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::runtime_error("cannot allocate RAM");
    ram = static_cast<uint8_t *>(p);

    check(uc_open(UC_ARCH_MIPS, uc_mode(UC_MODE_MIPS32 | UC_MODE_BIG_ENDIAN), &uc), "opening Unicorn");
    check(uc_ctl_set_cpu_model(uc, UC_CPU_MIPS32_74KF), "selecting the 74Kf");
    check(uc_mem_map_ptr(uc, 0, ram_bytes, UC_PROT_ALL, ram), "mapping RAM");
    blocks = make_register_blocks(opt, [this](uint8_t byte) { on_console(byte); });
    for (auto &b : blocks) {
        // Unicorn holds the address of this element as callback data, so it has to stay where it
        // is while later blocks are added.
        routes.push_back({this, b.get()});
        check(uc_mmio_map(uc, b->physical_base(), b->size(), on_mmio_read, &routes.back(), on_mmio_write, &routes.back()),
              "mapping a register block");
    }
}

// The engine goes first, since it still refers to the RAM mapping until it is closed.
Board::Impl::~Impl()
{
    if (uc)
        uc_close(uc);
    if (ram)
        munmap(ram, ram_bytes);
}

uint32_t Board::Impl::gpr(unsigned n) const
{
    uint32_t v = 0;
    uc_reg_read(uc, UC_MIPS_REG_0 + int(n), &v);
    return v;
}

std::array<uint32_t, 32> Board::Impl::gprs() const
{
    std::array<uint32_t, 32> r{};
    for (unsigned i = 0; i < 32; ++i)
        r[i] = gpr(i);
    return r;
}

// Builds the lookup that books executed instructions to functions: one entry per code word,
// holding the function's index plus 1, or 0 for no function. With link address 0x81000000, the
// function at index 2 spanning 0x81000020 to 0x81000030 puts 3 into words 8 to 11. Where ranges
// overlap, the later function wins.
void Board::Impl::build_function_table()
{
    const uint32_t link = opt.layout ? opt.layout->link_start : kDefaultLinkStart;
    code_len = uint32_t(opt.program.bytes.size());
    // The layout's code end replaces the program size, and a function ending beyond it stretches
    // the table further.
    if (opt.layout) {
        code_len = opt.layout->code_end - link;
        for (const FunctionRange &f : opt.layout->functions)
            code_len = std::max(code_len, f.end - link);
    }
    code_len &= ~3u;
    function_table.assign(code_len / 4, 0);
    if (opt.layout) {
        const auto &fns = opt.layout->functions;
        for (size_t i = 0; i < fns.size(); ++i)
            for (uint32_t a = std::max(fns[i].begin, link); a < fns[i].end && a - link < code_len; a += 4)
                function_table[(a - link) / 4] = uint16_t(i + 1);
    }
    // Bucket 0 takes the words of no function, hence one bucket more than there are functions.
    bucket_counts.assign((opt.layout ? opt.layout->functions.size() : 0) + 1, 0);

    // hot keeps raw pointers into both vectors, so neither may be resized after this. The two
    // views are the same code seen at its link address and where it is first entered; if these
    // coincide, the second view is empty.
    hot.function_of_word = function_table.data();
    hot.bucket_counts = bucket_counts.data();
    hot.view_base[0] = link;
    hot.view_len[0] = code_len;
    hot.view_base[1] = run_base;
    hot.view_len[1] = run_base == link ? 0 : code_len;
    hot.ram = ram;
    hot.ram_bytes = ram_bytes;
    hot.limit = opt.step_limit;
}

// Finds the cache, sync, mtc0 and ehb instructions by scanning the program's big-endian words, and
// hooks each one by address. A data word that merely looks like one gets a hook too, which does
// not fire unless it is executed.
void Board::Impl::trace_loader_sites()
{
    if (!opt.layout)
        return;
    rep.loader_instructions_traced = true;
    // A set, so that code running at its link address gets one hook per instruction instead of
    // two.
    std::set<uint32_t> bases = {opt.layout->link_start, run_base};
    const uint32_t scan = std::min<uint32_t>(code_len, uint32_t(opt.program.bytes.size()));
    const uint8_t *b = opt.program.bytes.data();
    for (uint32_t off = 0; off + 4 <= scan; off += 4) {
        const uint32_t w = uint32_t(b[off]) << 24 | b[off + 1] << 16 | b[off + 2] << 8 | b[off + 3];
        if (!mips::is_cache(w) && !mips::is_sync(w) && !mips::is_mtc0(w) && !mips::is_ehb(w))
            continue;
        for (uint32_t base : bases) {
            sites.push_back({this, base + off, w});
            uc_hook h;
            check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void *>(on_site), &sites.back(), base + off, base + off),
                  "hooking a loader instruction");
            site_hooks.push_back(h);
        }
    }
}

// Called at the hand-off, so that kernel instructions at the same addresses are not recorded as
// the loader's.
void Board::Impl::drop_loader_sites()
{
    for (uc_hook h : site_hooks)
        uc_hook_del(uc, h);
    site_hooks.clear();
    hot.view_len[1] = 0; // the kernel lies where start-up ran
}

void Board::Impl::add_hooks()
{
    uc_hook h;
    // A begin above the end, here 1 and 0, is Unicorn's way of hooking every address; equal bounds
    // hook a single one.
    check(uc_hook_add(uc, &h, UC_HOOK_BLOCK, reinterpret_cast<void *>(on_block), this, 1, 0), "block hook");
    check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void *>(on_handoff), this, kernel_load, kernel_load), "hand-off hook");
    if (opt.stop_at)
        check(uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void *>(on_stop_at), this, *opt.stop_at, *opt.stop_at), "stop hook");
    check(uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), this, 1, 0), "interrupt hook");
    check(uc_hook_add(uc, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(on_invalid), this, 1, 0), "invalid-access hook");
    trace_loader_sites();
}

// Takes back the instructions from pc to the block's end, the one at pc included. For a block of
// 20 bytes at 0x80001000 and pc 0x80001008, n is (0x80001014 - 0x80001008) / 4 = 3. They come off
// the bucket of the block's first word, even if pc lies in another function.
void Board::Impl::uncount_from(uint32_t pc)
{
    // The block hook counted the whole block; the instructions from pc on did not run.
    if (pc < hot.block_pc || pc >= hot.block_pc + hot.block_size)
        return;
    const uint32_t n = (hot.block_pc + hot.block_size - pc) / 4;
    hot.total -= n;
    // Unsigned subtraction: a block below the view wraps to a huge offset, so one comparison tests
    // both ends.
    uint32_t off = hot.block_pc - hot.view_base[0];
    if (off < hot.view_len[0])
        bucket_counts[function_table[off / 4]] -= n;
    else if ((off = hot.block_pc - hot.view_base[1]) < hot.view_len[1])
        bucket_counts[function_table[off / 4]] -= n;
}

CpuState Board::Impl::read_cpu_state()
{
    CpuState s;
    s.gpr = gprs();
    uc_reg_read(uc, UC_MIPS_REG_PC, &s.pc);
    uc_reg_read(uc, UC_MIPS_REG_HI, &s.hi);
    uc_reg_read(uc, UC_MIPS_REG_LO, &s.lo);
    s.cp0 = read_cp0();
    return s;
}

// Narrows a fault known only by its block to one instruction: walks the block in order and takes
// the first word that could have raised this exception, given the registers as the run left them.
// Without a match e stays unchanged and pc_exact false.
void Board::Impl::locate_fault(ExceptionInfo &e, const std::array<uint32_t, 32> &regs) const
{
    if (e.pc_exact)
        return;
    for (uint32_t pc = e.block_pc; pc < e.block_pc + hot.block_size; pc += 4) {
        uint32_t w;
        if (!ram_word(pc, w))
            return;
        bool hit = false;
        const auto m = mips::decode_mem(w);
        switch (e.kind) {
        case ExceptionInfo::ReadUnmapped:
        case ExceptionInfo::WriteUnmapped:
            // Direction and address must both agree. For a word_aligned access the fault address
            // is first rounded down, so 0x20000006 is looked for as 0x20000004.
            hit = m && m->write == (e.kind == ExceptionInfo::WriteUnmapped)
                  && mips::effective_address(*m, regs) == (m->word_aligned ? e.address & ~3u : e.address);
            break;
        case ExceptionInfo::Cpu:
            switch (uint32_t(e.code)) {
            case kExcpAdEL:
            case kExcpAdES: // the emulator leaves BadVAddr alone: find the misaligned access
                // A word load at 0x80001002 leaves remainder 2 and matches; loads belong to AdEL,
                // stores to AdES.
                hit = m && !m->word_aligned && m->write == (uint32_t(e.code) == kExcpAdES)
                      && mips::effective_address(*m, regs) % m->size != 0;
                if (hit)
                    e.address = mips::effective_address(*m, regs);
                break;
            case kExcpBreak: hit = mips::is_break(w); break;
            case kExcpTrap: hit = mips::is_trap(w); break;
            case kExcpDspDisabled: hit = mips::is_dsp(w); break;
            // An add that traps leaves its destination unwritten, so its operands can be tested
            // again from the registers.
            case kExcpOverflow: hit = mips::is_overflowing_add(w, regs); break;
            case kExcpCpU: hit = mips::is_coprocessor_1_or_2(w); break;
            default: return; // reserved instruction and the rest: the block is all we know
            }
            break;
        default:
            return;
        }
        if (hit) {
            e.pc = pc;
            e.pc_exact = true;
            return;
        }
    }
}

// Function i was counted in bucket i + 1. What the functions do not account for is reported as
// outside: of 1000 instructions with 600 and 300 in two functions, 100 remain.
void Board::Impl::fill_function_counts()
{
    uint64_t in_functions = 0;
    if (opt.layout)
        for (size_t i = 0; i < opt.layout->functions.size(); ++i) {
            const FunctionRange &f = opt.layout->functions[i];
            rep.functions.push_back({f.name, f.begin, f.end, bucket_counts[i + 1]});
            in_functions += bucket_counts[i + 1];
        }
    rep.instructions = hot.total;
    rep.instructions_outside_functions = hot.total - in_functions;
}

Report Board::Impl::run()
{
    if (ran)
        throw std::logic_error("Board::run is called once per board");
    // Set before any work, so a run that throws cannot be started again on half-changed state.
    ran = true;
    prepare_memory();

    // The boot monitor: coprocessor 0 first (its stub uses temporaries), then the registers.
    apply_entry_state();
    // Starts at 1 because register 0 is hardwired to zero.
    for (unsigned i = 1; i < 32; ++i) {
        uint32_t zero = 0;
        uc_reg_write(uc, UC_MIPS_REG_0 + int(i), &zero);
    }
    for (int i = 0; i < 4; ++i)
        uc_reg_write(uc, UC_MIPS_REG_A0 + i, &opt.entry_state.a[i]);
    // Applied after a0-a3, so an entry here for registers 4 to 7 overrides them.
    for (const auto &[reg, value] : opt.entry_state.gpr) {
        if (reg == 0 || reg > 31)
            throw std::runtime_error("register number out of range: " + std::to_string(reg));
        uc_reg_write(uc, UC_MIPS_REG_0 + int(reg), &value);
    }
    uc_reg_write(uc, UC_MIPS_REG_PC, &entry);
    rep.entry = read_cpu_state();

    // The table comes before the hooks: the site scan needs code_len, and the block hook needs the
    // pointers in hot.
    build_function_table();
    add_hooks();

    const auto t0 = std::chrono::steady_clock::now();
    uint32_t pc = entry;
    for (;;) {
        // Cleared on each pass, or the hand-off reason would still stand when the kernel's part of
        // the run ends.
        pending = Pending::None;
        const uc_err err = uc_emu_start(uc, pc, kNoUntil, 0, 0);
        if (pending == Pending::Handoff) {
            rep.instructions_at_handoff = hot.total;
            rep.handoff = read_cpu_state();
            drop_loader_sites();
            // The loader's writes are judged as it left RAM: from here on RAM is the kernel's.
            check_writes();
            // When this is true, the check after the loop is skipped, so the kernel's own writes
            // are not held against the loader.
            rep.writes_checked_at_handoff = rep.writes_checked;
            if (opt.run_kernel) {
                pc = rep.handoff->pc;
                continue;
            }
            rep.end = EndKind::Handoff;
            rep.end_detail = "entered the kernel";
        } else if (pending == Pending::StopAt) {
            rep.end = EndKind::StopAt;
            rep.end_detail = "reached the stop address";
        } else if (pending == Pending::Halt) {
            rep.end = EndKind::Halt;
            rep.end_detail = "branch to itself";
        } else if (pending == Pending::ConsoleText) {
            rep.end = EndKind::ConsoleText;
            rep.end_detail = "the console showed \"" + opt.stop_on_console + "\"";
        } else if (pending == Pending::StepLimit) {
            rep.end = EndKind::StepLimit;
            rep.end_detail = "instruction limit reached";
        } else {
            // No hook asked for this stop, so it counts as an exception. If none was recorded
            // either, one is made up from Unicorn's error, placed at the start of the last block.
            rep.end = EndKind::Exception;
            if (!exception) {
                exception = ExceptionInfo{};
                exception->kind = ExceptionInfo::EmulatorError;
                exception->name = err != UC_ERR_OK ? uc_strerror(err) : "emulation stopped for no known reason";
                exception->pc = exception->block_pc = hot.block_pc;
            }
        }
        break;
    }
    rep.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // Read before the fault search, which recomputes effective addresses from these registers.
    rep.final_state = read_cpu_state();
    if (rep.end == EndKind::StopAt)
        rep.stop = rep.final_state;
    if (rep.end == EndKind::Halt)
        rep.final_state.pc = halt_pc;
    if (exception) {
        locate_fault(*exception, rep.final_state.gpr);
        // Only an exact pc allows the count to be corrected, and this has to happen before
        // fill_function_counts copies the buckets.
        if (exception->pc_exact)
            uncount_from(exception->pc);
        rep.final_state.pc = exception->pc;
        rep.end_detail = exception->name;
        rep.exception = exception;
    }
    fill_function_counts();
    for (auto &b : blocks)
        b->report(rep);
    if (!rep.writes_checked_at_handoff)
        check_writes();
    // rep is a member, so returning it without the move would copy it.
    return std::move(rep);
}

Board::Board(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Defined here, where Impl is complete, as unique_ptr needs in order to delete it.
Board::~Board() = default;
Report Board::run() { return impl_->run(); }
uint32_t Board::load_address() const { return impl_->load; }
uint32_t Board::entry_address() const { return impl_->entry; }

} // namespace boardsim
