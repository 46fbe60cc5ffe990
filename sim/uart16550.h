// The SoC's 16550-compatible UART as the loader may use it: 32-bit registers 4 bytes apart,
// the transmit holding register written with full-word stores, the line status register
// read with full-word loads, both through the uncached window. Everything else is recorded
// as a violation and has no effect: a narrow access misses the register on this big-endian
// bus, and a cached one may never reach the port.
#pragma once

#include "sim/register_block.h"
#include "sim/report.h"

#include <functional>

namespace boardsim {

class Uart16550 final : public RegisterBlock {
public:
    static constexpr uint32_t kPhysicalBase = 0x1802'0000;
    static constexpr uint32_t kWindow = 0x1000;
    static constexpr uint32_t kThr = 0x00; // transmit holding register (store)
    static constexpr uint32_t kLsr = 0x14; // line status register (load)
    static constexpr uint32_t kLsrThre = 0x20; // transmit holding register empty
    static constexpr uint32_t kLsrTemt = 0x40; // transmitter empty

    // busy_polls: line status loads that read "busy" after each transmitted byte.
    Uart16550(unsigned busy_polls, std::function<void(uint8_t)> console_sink);

    const char *name() const override { return "uart"; }
    uint32_t physical_base() const override { return kPhysicalBase; }
    uint32_t size() const override { return kWindow; }
    uint32_t read(const BusAccess &a) override;
    void write(const BusAccess &a, uint32_t value) override;
    void report(Report &out) override;

private:
    uint32_t register_word(uint32_t reg_offset) const;
    void record(const UartAccess &a);

    unsigned busy_polls_;
    unsigned busy_left_ = 0;
    std::function<void(uint8_t)> console_sink_;
    std::string console_;
    std::vector<UartAccess> log_;
    std::vector<UartAccess> violations_;
};

} // namespace boardsim
