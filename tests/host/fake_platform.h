// Host stand-in for loader/platform.h and the link-time parts of loader/layout.h.
// A recording UART behind the MMIO accessors, a recorded cache log, a halt that throws,
// and the regions and global words as settable test variables.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// halt_spin() on the host: the fatal paths end by throwing this instead of spinning.
struct Halted {};

// Thrown by the fake port once it has been polled this often with no store in between:
// the host's picture of a wait that never ends (the port never ready, or the caller
// waiting for a bit the port never shows).
struct PortStuck {};
constexpr unsigned kStuckPolls = 100'000;

// The port as the target maps it; spelled here independently of the loader's own constants.
constexpr uintptr_t kUartThr = 0xB802'0000;
constexpr uintptr_t kUartLsr = 0xB802'0014;
// What a line status read returns. Ready shows the empty bit alone, busy every bit but it,
// so code that looks at any other bit waits for ever or stores while busy.
constexpr uint32_t kLsrReady = 0x0000'0020;
constexpr uint32_t kLsrBusy = 0xFFFF'FFDF;

struct MmioAccess {
    uintptr_t addr;
    bool write;
    uint32_t value;
    bool operator==(const MmioAccess &) const = default;
};
void PrintTo(const MmioAccess &a, std::ostream *os);

struct CacheOp {
    enum class Kind { writeback_inv_d, invalidate_i };
    Kind kind;
    uintptr_t line;
    bool operator==(const CacheOp &) const = default;
};

// Back to power-on: logs empty, port ready, regions unset, the eight global words zero.
void fake_reset();

// Every MMIO access in program order.
const std::vector<MmioAccess> &fake_mmio_log();
// The low bytes of the stores to the transmit holding register, in order.
std::string fake_uart_sent();
// The next n line status reads show busy (a port still sending when it is first used).
void fake_uart_busy_next(unsigned n);
// After every store, this many line status reads show busy before it shows ready again.
void fake_uart_busy_after_store(unsigned n);
// The port never shows ready; polling it kStuckPolls times throws PortStuck.
void fake_uart_never_ready();

// Cache operations in program order.
const std::vector<CacheOp> &fake_cache_log();

// Regions that the link settles on the target.
void fake_set_payload(const unsigned char *start, const unsigned char *end);
void fake_set_prob_table(uint32_t *table);
void fake_set_kernel(unsigned char *load, uint32_t room);
