/*
 * Models one port for two users, told apart on each access by a.kernel. Kernel accesses must have
 * passed decodes() and are then taken as full words, while loader accesses are all decoded and
 * judged in read() and write(). Both paths share transmit(), which feeds the console and sets
 * busy_left_, and valid line status loads count that down. record() logs each access until
 * report() hands the logs over.
 */
#include "sim/uart16550.h"

namespace boardsim {

Uart16550::Uart16550(unsigned busy_polls, std::function<void(uint8_t)> console_sink)
    : busy_polls_(busy_polls), console_sink_(std::move(console_sink))
{
}

bool Uart16550::decodes(const BusAccess &a) const
{
    if (!a.kernel)
        return true; // the loader's wrong accesses are violations, recorded by read/write
    if (a.size != 4 || a.cached() || a.offset % 4 || a.offset > kScr)
        return false;
    return !a.write || (a.offset != kLsr && a.offset != kMsr);
}

uint32_t Uart16550::register_word(uint32_t reg_offset) const
{
    switch (reg_offset) {
    case kLsr: return busy_left_ ? 0 : kLsrThre | kLsrTemt;
    case kThr: return lcr_ & kLcrDlab ? dll_ : 0;
    case kIer: return lcr_ & kLcrDlab ? dlm_ : ier_;
    case kIir: return kIirNoInterrupt | (fifos_ ? kIirFifos : 0);
    case kLcr: return lcr_;
    case kMcr: return mcr_;
    case kScr: return scr_;
    default: return 0;
    }
}

uint32_t Uart16550::line_status()
{
    const uint32_t value = register_word(kLsr);
    // The value is taken before the count drops: with busy_polls 2, the loads after a byte read 0,
    // 0 and then 0x60.
    if (busy_left_)
        --busy_left_;
    return value;
}

void Uart16550::transmit(uint32_t value)
{
    const uint8_t byte = value & 0xFF;
    console_.push_back(char(byte));
    if (console_sink_)
        console_sink_(byte);
    // Restarts the count instead of adding to it, so bytes sent without polling do not pile up
    // busy time.
    busy_left_ = busy_polls_;
}

void Uart16550::record(const UartAccess &a)
{
    log_.push_back(a);
    if (a.violation)
        violations_.push_back(a);
}

uint32_t Uart16550::read(const BusAccess &a)
{
    if (a.kernel) {
        const uint32_t value = a.offset == kLsr ? line_status() : register_word(a.offset);
        record({a.pc, a.address, a.offset, 4, false, value, false, true});
        return value;
    }
    const uint32_t offset = a.offset;
    const unsigned size = a.size;
    // The loader's port has the line status register only; everything else reads 0.
    const uint32_t word = (offset & ~3u) == kLsr ? register_word(kLsr) : 0;
    uint32_t value;
    if (size == 4) {
        value = word;
    } else {
        // A narrow load sees the register's word as big-endian memory: the register's
        // eight bits sit at the word's last byte.
        const unsigned shift = 8 * (4 - size - (offset & 3));
        // A byte load at 0x17 shifts by 8 * (4 - 1 - 3) = 0 and sees the status bits; one at 0x14
        // shifts by 24 and reads 0.
        value = (word >> shift) & ((1u << 8 * size) - 1);
    }
    const bool ok = size == 4 && offset == kLsr && !a.cached();
    // A violating load must not use up a busy poll, which is why the word above comes from
    // register_word() and not line_status().
    if (ok && busy_left_)
        --busy_left_;
    record({a.pc, a.address, offset, uint8_t(size), false, value, !ok});
    return value;
}

void Uart16550::write(const BusAccess &a, uint32_t value)
{
    if (a.kernel) {
        record({a.pc, a.address, a.offset, 4, true, value, false, true});
        const uint8_t v = value & 0xFF;
        const bool dlab = lcr_ & kLcrDlab;
        switch (a.offset) {
        case kThr: dlab ? void(dll_ = v) : transmit(value); break;
        case kIer: (dlab ? dlm_ : ier_) = v; break;
        // A store at this offset is FIFO control; only its enable bit is kept, for later IIR
        // loads.
        case kIir: fifos_ = v & kFcrEnable; break;
        case kLcr: lcr_ = v; break;
        case kMcr: mcr_ = v; break;
        case kScr: scr_ = v; break;
        default: break;
        }
        return;
    }
    const bool ok = a.size == 4 && a.offset == kThr && !a.cached();
    record({a.pc, a.address, a.offset, uint8_t(a.size), true, value, !ok});
    if (ok)
        transmit(value);
}

void Uart16550::report(Report &out)
{
    // The console text is appended, but both logs are moved out, so a second call would not
    // deliver them again.
    out.console += console_;
    out.uart_log = std::move(log_);
    out.uart_violations = std::move(violations_);
}

} // namespace boardsim
