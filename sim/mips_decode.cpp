/*
 * Classifies single instruction words by their opcode, function and register fields, and keeps no
 * state between calls. decode_mem looks up loads and stores in a table and returns the operands
 * that effective_address needs. branches_to_self also takes the instruction's own address, and
 * is_overflowing_add the register values from before it runs. The other tests look at the word
 * alone.
 */
#include "sim/mips_decode.h"

namespace boardsim::mips {

namespace {
constexpr uint32_t kSpecial = 0x00, kRegimm = 0x01, kJ = 0x02, kJal = 0x03, kBeq = 0x04,
                   kBeql = 0x14, kSpecial2 = 0x1C, kSpecial3 = 0x1F;
} // namespace

std::optional<MemOp> decode_mem(uint32_t w)
{
    struct Row {
        uint8_t op;
        bool write;
        uint8_t size;
        bool word_aligned;
    };
    static constexpr Row rows[] = {
        {0x20, false, 1, false}, // lb
        {0x21, false, 2, false}, // lh
        {0x22, false, 4, true},  // lwl
        {0x23, false, 4, false}, // lw
        {0x24, false, 1, false}, // lbu
        {0x25, false, 2, false}, // lhu
        {0x26, false, 4, true},  // lwr
        {0x28, true, 1, false},  // sb
        {0x29, true, 2, false},  // sh
        {0x2A, true, 4, true},   // swl
        {0x2B, true, 4, false},  // sw
        {0x2E, true, 4, true},   // swr
        {0x30, false, 4, false}, // ll
        {0x31, false, 4, false}, // lwc1
        {0x35, false, 8, false}, // ldc1
        {0x38, true, 4, false},  // sc
        {0x39, true, 4, false},  // swc1
        {0x3D, true, 8, false},  // sdc1
    };
    for (const Row &r : rows)
        if (opcode(w) == r.op)
            return MemOp{r.write, r.size, rs(w), simm16(w), r.word_aligned};
    return std::nullopt;
}

bool branches_to_self(uint32_t w, uint32_t pc)
{
    const bool back_one = simm16(w) == -1; // target = pc + 4 - 4
    switch (opcode(w)) {
    case kBeq:
    case kBeql:
        // A register always equals itself, so rs == rt makes the branch unconditional whichever
        // register is named. With two different registers the outcome depends on their values, so
        // that is not reported as a halt.
        return back_one && rs(w) == rt(w);
    case kRegimm: // bgez, bgezl, bgezal, bgezall with rs = $0: always taken
        return back_one && rs(w) == 0 && (rt(w) == 0x01 || rt(w) == 0x03 || rt(w) == 0x11 || rt(w) == 0x13);
    case kJ:
    case kJal:
        // A jump replaces the low 28 bits of the delay slot's address. At pc 0x80060000 the word
        // 0x08018000 holds index 0x18000, which shifts to 0x60000 and gives 0x80060000 again.
        return (((pc + 4) & 0xF000'0000) | ((w & 0x03FF'FFFF) << 2)) == pc;
    default:
        return false;
    }
}

bool is_dsp(uint32_t w)
{
    switch (opcode(w)) {
    case kSpecial3:
        switch (funct(w)) {
        case 0x0A: // lx
        case 0x0C: // insv
        case 0x10: // addu.qb family
        case 0x11: // cmpu.eq.qb family
        case 0x12: // absq_s.ph family
        case 0x13: // shll.qb family
        case 0x18: // adduh.qb family
        case 0x30: // dpa.w.ph family
        case 0x31: // append family
        case 0x38: // extr.w family
            return true;
        }
        return false;
    case kRegimm:
        return rt(w) == 0x1C; // bposge32
    case kSpecial: {
        const unsigned f = funct(w);
        // Accumulator 0 is the ordinary HI/LO pair of the base instruction set, so only a nonzero
        // number marks a DSP instruction. These two carry the number in bits 22..21, the ones
        // below in bits 12..11.
        if (f == 0x10 || f == 0x12) // mfhi/mflo ac1-ac3
            return ((w >> 21) & 3) != 0;
        if (f == 0x11 || f == 0x13 || f == 0x18 || f == 0x19) // mthi/mtlo/mult/multu to ac1-ac3
            return ((w >> 11) & 3) != 0;
        return false;
    }
    case kSpecial2: {
        const unsigned f = funct(w);
        if (f == 0x00 || f == 0x01 || f == 0x04 || f == 0x05) // madd/maddu/msub/msubu to ac1-ac3
            return ((w >> 11) & 3) != 0;
        return false;
    }
    default:
        return false;
    }
}

bool is_trap(uint32_t w)
{
    // 0x35 is a gap among the trap function codes, as 0x0D is among the immediate forms below.
    // Only the form is tested, not whether the trap condition holds.
    if (opcode(w) == kSpecial)
        return funct(w) >= 0x30 && funct(w) <= 0x36 && funct(w) != 0x35;
    if (opcode(w) == kRegimm)
        return rt(w) >= 0x08 && rt(w) <= 0x0E && rt(w) != 0x0D;
    return false;
}

bool is_break(uint32_t w) { return opcode(w) == kSpecial && funct(w) == 0x0D; }

bool is_overflowing_add(uint32_t w, const std::array<uint32_t, 32> &gpr)
{
    // The sum is exact in 64 bits and overflows if narrowing changes it: 0x7FFFFFFF + 1 becomes
    // negative as int32_t. ADDIU, ADDU and SUBU never trap, so they give false.
    int64_t a = int32_t(gpr[rs(w)]), r;
    if (opcode(w) == 0x08) // addi
        r = a + simm16(w);
    else if (opcode(w) == kSpecial && funct(w) == 0x20) // add
        r = a + int32_t(gpr[rt(w)]);
    else if (opcode(w) == kSpecial && funct(w) == 0x22) // sub
        r = a - int32_t(gpr[rt(w)]);
    else
        return false;
    return r != int32_t(r);
}

bool is_coprocessor_1_or_2(uint32_t w)
{
    // The major opcode is enough here; 0x33 is absent because it is PREF.
    switch (opcode(w)) {
    case 0x11: case 0x12: case 0x13:             // cop1, cop2, cop1x
    case 0x31: case 0x32: case 0x35: case 0x36:  // lwc1, lwc2, ldc1, ldc2
    case 0x39: case 0x3A: case 0x3D: case 0x3E:  // swc1, swc2, sdc1, sdc2
        return true;
    default:
        return false;
    }
}

} // namespace boardsim::mips
