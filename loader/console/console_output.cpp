#include "loader/console/console_output.h"

#include "loader/console/uart.h"

extern "C" void console_output(void *, const char *bytes, int32_t len)
{
    // The end-of-format call is (address of a NUL, 1); only the length and the byte tell it.
    if (len == 1 && bytes[0] == '\0')
        return;
    // A length of 0 or below never reads a byte, so the address may then be null.
    for (int32_t i = 0; i < len; ++i) {
        const char c = bytes[i];
        uart_putc(c);
        // The line feed goes out first, then the carriage return.
        if (c == '\n')
            uart_putc('\r');
    }
}
