// The boundary between start-up (loader/startup.S) and the main flow.
#pragma once

#include <cstdint>

// Entered by start-up's jump, at the link address, with sp at the stack top minus 16 and
// a0-a3 as the boot monitor left them. Ends in the kernel or in the halt spin.
extern "C" [[noreturn]] void boot_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
