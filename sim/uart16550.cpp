#include "sim/uart16550.h"

namespace boardsim {

Uart16550::Uart16550(unsigned busy_polls, std::function<void(uint8_t)> console_sink)
    : busy_polls_(busy_polls), console_sink_(std::move(console_sink))
{
}

uint32_t Uart16550::register_word(uint32_t reg_offset) const
{
    if (reg_offset == kLsr)
        return busy_left_ ? 0 : kLsrThre | kLsrTemt;
    return 0;
}

void Uart16550::record(const UartAccess &a)
{
    log_.push_back(a);
    if (a.violation)
        violations_.push_back(a);
}

uint32_t Uart16550::read(const BusAccess &a)
{
    const uint32_t offset = a.offset;
    const unsigned size = a.size;
    const uint32_t word = register_word(offset & ~3u);
    uint32_t value;
    if (size == 4) {
        value = word;
    } else {
        // A narrow load sees the register's word as big-endian memory: the register's
        // eight bits sit at the word's last byte.
        const unsigned shift = 8 * (4 - size - (offset & 3));
        value = (word >> shift) & ((1u << 8 * size) - 1);
    }
    const bool ok = size == 4 && offset == kLsr && !a.cached();
    if (ok && busy_left_)
        --busy_left_;
    record({a.pc, a.address, offset, uint8_t(size), false, value, !ok});
    return value;
}

void Uart16550::write(const BusAccess &a, uint32_t value)
{
    const bool ok = a.size == 4 && a.offset == kThr && !a.cached();
    record({a.pc, a.address, a.offset, uint8_t(a.size), true, value, !ok});
    if (!ok)
        return;
    const uint8_t byte = value & 0xFF;
    console_.push_back(char(byte));
    if (console_sink_)
        console_sink_(byte);
    busy_left_ = busy_polls_;
}

void Uart16550::report(Report &out)
{
    out.console += console_;
    out.uart_log = std::move(log_);
    out.uart_violations = std::move(violations_);
}

} // namespace boardsim
