// Target-only: relies on how MIPS o32 passes variadic arguments.
#include "loader/console/console_printf.h"

#include <cstdarg>
#include <cstdint>

#include "loader/console/lp_print.h"

// Under o32 a variadic callee homes a1-a3 into the 16-byte argument area its caller
// reserved, right below the stack-passed arguments, so every argument after the format
// is one 32-bit word in call order, and va_list is a plain pointer to the first of them.
#if !defined(__mips__) || _MIPS_SIM != _ABIO32
#error "console_printf reads its arguments as o32 argument words"
#endif
static_assert(sizeof(va_list) == sizeof(uint32_t *), "o32 va_list is a pointer into the words");

extern "C" void console_printf(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    lp_Print(fmt, static_cast<const uint32_t *>(ap));
    va_end(ap);
}
