// The port is used as the boot monitor left it: no register but these two is touched,
// so baud rate, framing and FIFO mode stay the monitor's.
#include "loader/console/uart.h"

#include <cstdint>

#include "loader/platform.h"

namespace {

// Physical 0x1802'0000 through the unmapped, uncached window: no cache between core and port.
constexpr uintptr_t uart_base = 0xB802'0000;
// 16550 register n sits in bits 7..0 of the 32-bit word at base + 4 * n.
constexpr uintptr_t uart_reg_stride = 4;

constexpr uintptr_t UART_THR = 0; // transmit holding register (store): offset 0x00
constexpr uintptr_t UART_LSR = 5; // line status register (load): offset 0x14

constexpr uint32_t LSR_THRE = 0x20; // transmit holding register empty

// Full-word accesses only: on this big-endian bus a byte access at the word's
// address would reach bits 31..24, not the register.
uint32_t uart_read(uintptr_t reg)
{
    return mmio_read32(uart_base + reg * uart_reg_stride);
}

void uart_write(uintptr_t reg, uint32_t value)
{
    mmio_write32(uart_base + reg * uart_reg_stride, value);
}

// No time-out: a port that never empties holds the system here, as there is no other output.
void uart_wait_thr_empty()
{
    while ((uart_read(UART_LSR) & LSR_THRE) == 0) {
    }
}

} // namespace

extern "C" void uart_putc(char c)
{
    uart_wait_thr_empty();
    uart_write(UART_THR, static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))));
    // Waiting after the store too leaves the holding register empty whenever this returns.
    uart_wait_thr_empty();
}
