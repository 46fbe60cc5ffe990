// The print entry of the main flow.
#pragma once

// Formats through lp_Print to the serial console; every argument after the format is one
// 32-bit word: an integer, a character, or the address of a NUL-terminated string.
extern "C" void console_printf(const char *fmt, ...);
