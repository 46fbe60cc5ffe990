// The main flow: banner, header step, decoding step, kernel cache pass and hand-off.
#include "loader/boot_main.h"

#include "loader/console/console_printf.h"
#include "loader/decode.h"
#include "loader/layout.h"
#include "loader/platform.h"
#include "loader/stream_header.h"
#include "loader/strings.h"

namespace {

// The decoded kernel went through the write-back data cache, and the instruction cache may
// still hold lines fetched there before the loader moved: write back and invalidate the data
// line, then invalidate the instruction line, line by line over the kernel's range.
void kernel_cache_pass(uintptr_t start, uint32_t size)
{
    if (size == 0)
        return;
    constexpr uintptr_t line_mask = ~uintptr_t(CACHE_LINE_SIZE - 1);
    uintptr_t line = start & line_mask;
    const uintptr_t last = (start + size - 1) & line_mask;
    for (;;) {
        cache_writeback_inv_d(line);
        cache_invalidate_i(line);
        if (line == last)
            break;
        line += CACHE_LINE_SIZE;
    }
}

} // namespace

extern "C" [[noreturn]] void boot_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3)
{
    // The boot monitor's arguments, for the kernel. The empty asm makes the compiler store
    // them in the frame here, before any call, rather than keep them in saved registers.
    uint32_t boot_args[4] = {a0, a1, a2, a3};
    asm volatile("" : : "m"(boot_args));

    console_printf(str_banner);
    console_printf(str_notice);
    kernel_load_addr = reinterpret_cast<uintptr_t>(kernel_load_address());

    read_stream_header();
    console_printf(str_decompressing);

    if (!decode_payload()) {
        console_printf(str_failed);
        console_printf(str_data_error);
        console_printf(str_halted);
        halt_spin();
    }

    console_printf(str_done);
    kernel_cache_pass(kernel_load_addr, kernel_size);
    console_printf(str_starting, kernel_load_addr);

    // Released frame: the kernel gets the stack pointer start-up gave this function.
    jump_to_kernel(boot_args, kernel_load_addr, reinterpret_cast<uintptr_t>(__stack_top) - 16);
}
