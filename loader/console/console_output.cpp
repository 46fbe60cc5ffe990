#include "loader/console/console_output.h"

#include "loader/console/uart.h"

extern "C" void console_output(void *, const char *bytes, int32_t len)
{
    // The end-of-format call is (address of a NUL, 1); only the length and the byte tell it.
    if (len == 1 && bytes[0] == '\0')
        return;
    // A length of 0 or below never reads a byte, so the address may then be null.
    for (int32_t i = 0; i < len; ++i) {
        uart_putc(bytes[i]);
        // The line feed goes out first, then the carriage return.
        if (bytes[i] == '\n')
            uart_putc('\r');
    }
}
