// The boot monitor's part of coprocessor 0. Unicorn's register API reaches only Status, so
// the entry state is written, and any state is read back, by a few MTC0/MFC0 instructions
// run from a boot ROM at physical 0x1FC00000. The ROM is mapped only while a stub runs, so
// the program never sees it; a stub touches no RAM and its instructions are not counted.
#include "sim/board_impl.h"
#include "sim/mips_decode.h"

#include <stdexcept>
#include <string>

namespace boardsim {

namespace {
constexpr uint32_t kRomPhysical = 0x1FC0'0000;
constexpr uint32_t kRomWindow = 0xBFC0'0000; // uncached kseg1 view
constexpr uint32_t kRomBytes = 0x1000;
constexpr uint32_t kEntryStub = 0x000, kReadStub = 0x800; // offsets into the ROM

// Coprocessor 0 register numbers (select 0).
constexpr unsigned kBadVAddr = 8, kCount = 9, kCompare = 11, kStatus = 12, kCause = 13, kEpc = 14,
                   kConfig = 16, kWatchLo = 18, kWatchHi = 19;
constexpr unsigned kT0 = 8; // stubs pass values in t0 upward

void check(uc_err e, const char *what)
{
    if (e != UC_ERR_OK)
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(e));
}
} // namespace

void Board::Impl::run_rom_stub(uint32_t rom_offset, const std::vector<uint32_t> &words)
{
    check(uc_mem_map(uc, kRomPhysical, kRomBytes, UC_PROT_READ | UC_PROT_EXEC), "mapping the boot ROM");
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int s = 24; s >= 0; s -= 8)
            bytes.push_back(uint8_t(w >> s));
    check(uc_mem_write(uc, kRomPhysical + rom_offset, bytes.data(), bytes.size()), "writing the boot ROM");
    // Unmapping the ROM keeps its translated code; drop it, the stub may be new.
    const uint32_t begin = kRomWindow + rom_offset, end = begin + 4 * uint32_t(words.size());
    check(uc_ctl_remove_cache(uc, begin, end), "dropping stale boot ROM code");
    hot.in_rom_stub = true;
    const uc_err e = uc_emu_start(uc, begin, end, 0, 0);
    hot.in_rom_stub = false;
    check(uc_mem_unmap(uc, kRomPhysical, kRomBytes), "unmapping the boot ROM");
    check(e, "running a boot ROM stub");
}

void Board::Impl::apply_entry_state()
{
    const EntryState &s = opt.entry_state;
    // Status last, after everything it might unmask.
    const std::pair<const std::optional<uint32_t> *, unsigned> fields[] = {
        {&s.watchlo, kWatchLo}, {&s.watchhi, kWatchHi}, {&s.config, kConfig}, {&s.cause, kCause}, {&s.status, kStatus},
    };
    std::vector<uint32_t> stub;
    unsigned reg = kT0;
    for (const auto &[value, cp0] : fields) {
        if (!*value)
            continue;
        uint32_t v = **value;
        uc_reg_write(uc, UC_MIPS_REG_0 + reg, &v);
        stub.push_back(mips::mtc0(reg, cp0));
        ++reg;
    }
    if (stub.empty())
        return;
    stub.push_back(mips::kEhb);
    run_rom_stub(kEntryStub, stub);
}

Cp0State Board::Impl::read_cp0()
{
    static constexpr unsigned regs[] = {kStatus, kConfig, kCause, kWatchLo, kWatchHi, kCount, kCompare, kEpc, kBadVAddr};
    std::vector<uint32_t> stub;
    for (unsigned i = 0; i < std::size(regs); ++i)
        stub.push_back(mips::mfc0(kT0 + i, regs[i]));

    // The stub runs on the state being read; everything it changes is put back.
    uc_context *saved = nullptr;
    check(uc_context_alloc(uc, &saved), "allocating a context");
    check(uc_context_save(uc, saved), "saving the context");
    run_rom_stub(kReadStub, stub);
    uint32_t v[std::size(regs)];
    for (unsigned i = 0; i < std::size(regs); ++i)
        v[i] = gpr(kT0 + i);
    check(uc_context_restore(uc, saved), "restoring the context");
    uc_context_free(saved);

    Cp0State c;
    c.status = v[0];
    c.config = v[1];
    c.cause = v[2];
    c.watchlo = v[3];
    c.watchhi = v[4];
    c.count = v[5];
    c.compare = v[6];
    c.epc = v[7];
    c.badvaddr = v[8];
    return c;
}

} // namespace boardsim
