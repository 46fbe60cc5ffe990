// One byte out of the SoC's 16550-compatible UART, polled.
#pragma once

// Waits for the transmit holding register to empty, stores the byte, waits again.
// The byte is widened as a signed value into the 32-bit store; only bits 7..0 reach the line.
extern "C" void uart_putc(char c);
