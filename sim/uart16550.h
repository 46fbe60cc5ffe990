// The SoC's 16550-compatible UART: 32-bit registers 4 bytes apart, the 8-bit value in each
// word's low byte.
//
// The loader may only store full words to the transmit holding register and load full words
// from the line status register, both through the uncached window. Any other loader access
// is recorded as a violation and has no effect: a narrow access misses the register on this
// big-endian bus, and a cached one may never reach the port.
//
// After the hand-off the kernel owns the port and drives it as an 8250 driver does: all
// eight registers by full-word uncached access, with LCR's DLAB switching offsets 0 and 4 to
// the divisor latch. IER, LCR, MCR, SCR and the divisor read back what was written; IIR reads
// "no interrupt pending" (with the FIFO bits once FCR enabled it), since the board raises no
// interrupts; MSR reads 0 and the receiver is always empty. A kernel access of another kind
// is not decoded and ends the run.
#pragma once

#include "sim/register_block.h"
#include "sim/report.h"

#include <functional>

namespace boardsim {

class Uart16550 final : public RegisterBlock {
public:
    static constexpr uint32_t kPhysicalBase = 0x1802'0000;
    static constexpr uint32_t kWindow = 0x1000;
    static constexpr uint32_t kThr = 0x00; // transmit holding (store) / receive buffer (load); DLL with DLAB
    static constexpr uint32_t kIer = 0x04; // interrupt enable; DLM with DLAB
    static constexpr uint32_t kIir = 0x08; // interrupt identification (load) / FIFO control (store)
    static constexpr uint32_t kLcr = 0x0C; // line control
    static constexpr uint32_t kMcr = 0x10; // modem control
    static constexpr uint32_t kLsr = 0x14; // line status (load)
    static constexpr uint32_t kMsr = 0x18; // modem status (load)
    static constexpr uint32_t kScr = 0x1C; // scratch
    static constexpr uint32_t kLsrThre = 0x20; // transmit holding register empty
    static constexpr uint32_t kLsrTemt = 0x40; // transmitter empty
    static constexpr uint32_t kLcrDlab = 0x80; // divisor latch access
    static constexpr uint32_t kFcrEnable = 0x01;
    static constexpr uint32_t kIirNoInterrupt = 0x01;
    static constexpr uint32_t kIirFifos = 0xC0; // FIFOs enabled

    // busy_polls: line status loads that read "busy" after each transmitted byte.
    Uart16550(unsigned busy_polls, std::function<void(uint8_t)> console_sink);

    const char *name() const override { return "uart"; }
    uint32_t physical_base() const override { return kPhysicalBase; }
    uint32_t size() const override { return kWindow; }
    bool decodes(const BusAccess &a) const override;
    uint32_t read(const BusAccess &a) override;
    void write(const BusAccess &a, uint32_t value) override;
    void report(Report &out) override;

private:
    uint32_t register_word(uint32_t reg_offset) const;
    uint32_t line_status();
    void transmit(uint32_t value);
    void record(const UartAccess &a);

    unsigned busy_polls_;
    unsigned busy_left_ = 0;
    std::function<void(uint8_t)> console_sink_;
    // The kernel's view of the port.
    uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, dll_ = 0, dlm_ = 0;
    bool fifos_ = false;

    std::string console_;
    std::vector<UartAccess> log_;
    std::vector<UartAccess> violations_;
};

} // namespace boardsim
