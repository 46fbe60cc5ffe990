// Just enough MIPS32 decoding for the simulator: the instructions it hooks (CACHE, SYNC,
// MTC0, EHB), loads and stores (to pin an MMIO access or a fault to one instruction),
// and branches to themselves (a halt).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace boardsim::mips {

constexpr uint32_t opcode(uint32_t w) { return w >> 26; }
constexpr unsigned rs(uint32_t w) { return (w >> 21) & 31; }
constexpr unsigned rt(uint32_t w) { return (w >> 16) & 31; }
constexpr unsigned rd(uint32_t w) { return (w >> 11) & 31; }
constexpr unsigned funct(uint32_t w) { return w & 63; }
constexpr int32_t simm16(uint32_t w) { return int16_t(w & 0xFFFF); }

constexpr uint32_t kNop = 0x0000'0000;
constexpr uint32_t kEhb = 0x0000'00C0; // sll $0, $0, 3
constexpr uint32_t kBranchSelf = 0x1000'FFFF; // b . (beq $0, $0, -1)

constexpr bool is_cache(uint32_t w) { return opcode(w) == 0x2F; }
constexpr unsigned cache_op(uint32_t w) { return rt(w); }
// SYNC with any stype.
constexpr bool is_sync(uint32_t w) { return (w & 0xFC00'003F) == 0x0000'000F; }
constexpr bool is_ehb(uint32_t w) { return w == kEhb; }
// MTC0 rt, rd, sel
constexpr bool is_mtc0(uint32_t w) { return (w & 0xFFE0'07F8) == 0x4080'0000; }
constexpr unsigned cp0_sel(uint32_t w) { return w & 7; }

// Encoders for the boot monitor's stubs.
constexpr uint32_t mtc0(unsigned gpr, unsigned reg, unsigned sel = 0)
{
    return 0x4080'0000 | gpr << 16 | reg << 11 | sel;
}
constexpr uint32_t mfc0(unsigned gpr, unsigned reg, unsigned sel = 0)
{
    return 0x4000'0000 | gpr << 16 | reg << 11 | sel;
}

// A load or store: direction, bytes and the address operands. LWL/LWR/SWL/SWR touch the
// aligned word that holds the effective address, so `word_aligned` says to mask it.
struct MemOp {
    bool write;
    unsigned size;
    unsigned base;
    int32_t offset;
    bool word_aligned;
};
std::optional<MemOp> decode_mem(uint32_t w);

// True for an unconditional branch or jump whose target is its own address.
bool branches_to_self(uint32_t w, uint32_t pc);

// Instructions of the DSP extension, which trap while Status.MX is clear.
bool is_dsp(uint32_t w);

// Trap, add-with-overflow and coprocessor 1/2 instructions, for pinning those exceptions.
bool is_trap(uint32_t w);
bool is_break(uint32_t w);
bool is_overflowing_add(uint32_t w, const std::array<uint32_t, 32> &gpr);
bool is_coprocessor_1_or_2(uint32_t w);

// The effective address of a memory operation, given the registers before it runs.
constexpr uint32_t effective_address(const MemOp &m, const std::array<uint32_t, 32> &gpr)
{
    uint32_t ea = gpr[m.base] + uint32_t(m.offset);
    return m.word_aligned ? ea & ~3u : ea;
}

} // namespace boardsim::mips
