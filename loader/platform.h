// The loader's only access to the processor and the board: MMIO, cache operations,
// the halt spin and the jump into the kernel. Portable code (console, header step,
// decoding glue) goes through these and nothing else, so it compiles unchanged for
// host unit tests, where a test fake supplies the same functions.
#pragma once

#include <cstdint>

#include "loader/mips_regs.h"

#if defined(__mips__)

// Uncached MMIO: one full 32-bit bus access per call, in program order.
inline uint32_t mmio_read32(uintptr_t addr)
{
    return *reinterpret_cast<volatile const uint32_t *>(addr);
}

inline void mmio_write32(uintptr_t addr, uint32_t value)
{
    *reinterpret_cast<volatile uint32_t *>(addr) = value;
}

// The end of every fatal path: a one-instruction loop, interrupts stay off.
[[noreturn]] inline void halt_spin()
{
    for (;;)
        asm volatile("1: b 1b\n\t nop");
}

// Write one data-cache line back to memory and drop it from the data cache.
inline void cache_writeback_inv_d(uintptr_t line)
{
    asm volatile("cache %0, 0(%1)" : : "i"(HIT_WRITEBACK_INV_D), "r"(line) : "memory");
}

// Drop one line from the instruction cache, so the next fetch reads memory.
inline void cache_invalidate_i(uintptr_t line)
{
    asm volatile("cache %0, 0(%1)" : : "i"(HIT_INVALIDATE_I), "r"(line) : "memory");
}

// Load a0-a3 from args, put the stack pointer back at sp and jump to entry.
// No call may come between the loads and the jump, so the kernel sees a0-a3
// exactly as loaded; a0-a3 are clobbered to keep the inputs out of them.
[[noreturn]] inline void jump_to_kernel(const uint32_t args[4], uintptr_t entry, uintptr_t sp)
{
    asm volatile(".set push\n\t.set noreorder\n\t"
                 "lw $4, 0(%0)\n\t"
                 "lw $5, 4(%0)\n\t"
                 "lw $6, 8(%0)\n\t"
                 "lw $7, 12(%0)\n\t"
                 "move $sp, %2\n\t"
                 "jr %1\n\t"
                 "nop\n\t"
                 ".set pop"
                 :
                 : "r"(args), "r"(entry), "r"(sp)
                 : "$4", "$5", "$6", "$7", "memory");
    __builtin_unreachable();
}

#else // host build: the test fake (tests/host/fake_platform.cpp) defines these

uint32_t mmio_read32(uintptr_t addr);
void mmio_write32(uintptr_t addr, uint32_t value);
[[noreturn]] void halt_spin();
void cache_writeback_inv_d(uintptr_t line);
void cache_invalidate_i(uintptr_t line);

#endif
