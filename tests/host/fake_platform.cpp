/*
 * Lets the loader code run on a host by replacing registers, cache operations, memory layout and
 * halt with one global state. Tests set that state up first, run the code, then read the logs
 * back. Status reads use up a busy count and stores to the transmit register refill it, which is
 * how a slow port is played. A halt or a stuck port leaves by exception, so control returns to the
 * test. Settings last until fake_reset(), which therefore comes before any other setup.
 */
#include "tests/host/fake_platform.h"

#include <ostream>
#include <stdexcept>

#include "loader/console/console_printf.h"
#include "loader/console/lp_print.h"
#include "loader/layout.h"
#include "loader/platform.h"

extern "C" {
// The header step leaves its results in these words and the decoding step picks them up from here.
uint32_t payload_left;
const unsigned char *payload_cursor;
uint32_t lzma_lc;
uint32_t lzma_lp;
uint32_t lzma_pb;
uint32_t *lzma_probs;
uint32_t kernel_size;
uintptr_t kernel_load_addr;
}

namespace {

struct FakeState {
    std::vector<MmioAccess> mmio;
    std::vector<CacheOp> cache;
    unsigned busy_reads = 0;       // line status reads still to show busy
    unsigned busy_after_store = 0; // busy reads each store brings
    bool never_ready = false;
    unsigned polls_in_a_row = 0;   // line status reads since the last store
    // These pointers are borrowed: the buffers behind them belong to the caller and must outlive
    // the run.
    const unsigned char *payload_start = nullptr;
    const unsigned char *payload_end = nullptr;
    uint32_t *prob_table = nullptr;
    unsigned char *kernel_load = nullptr;
    uint32_t kernel_room = 0;
};

FakeState fake;

} // namespace

void PrintTo(const MmioAccess &a, std::ostream *os)
{
    *os << (a.write ? "store " : "load ") << std::hex << "0x" << a.addr << " = 0x" << a.value
        << std::dec;
}

void fake_reset()
{
    // A fresh state empties both logs and also ends never_ready and the busy settings.
    fake = FakeState{};
    payload_left = 0;
    payload_cursor = nullptr;
    lzma_lc = lzma_lp = lzma_pb = 0;
    lzma_probs = nullptr;
    kernel_size = 0;
    kernel_load_addr = 0;
}

const std::vector<MmioAccess> &fake_mmio_log() { return fake.mmio; }

std::string fake_uart_sent()
{
    std::string sent;
    for (const MmioAccess &a : fake.mmio)
        if (a.write && a.addr == kUartThr)
            sent += static_cast<char>(a.value & 0xFF);
    return sent;
}

void fake_uart_busy_next(unsigned n) { fake.busy_reads = n; }
void fake_uart_busy_after_store(unsigned n) { fake.busy_after_store = n; }
void fake_uart_never_ready() { fake.never_ready = true; }

const std::vector<CacheOp> &fake_cache_log() { return fake.cache; }

void fake_set_payload(const unsigned char *start, const unsigned char *end)
{
    fake.payload_start = start;
    fake.payload_end = end;
}

void fake_set_prob_table(uint32_t *table) { fake.prob_table = table; }

void fake_set_kernel(unsigned char *load, uint32_t room)
{
    fake.kernel_load = load;
    fake.kernel_room = room;
}

// The platform header's functions.

uint32_t mmio_read32(uintptr_t addr)
{
    uint32_t value = 0;
    if (addr == kUartLsr) {
        // Decided before the count goes down, so a count of 4 gives exactly four busy reads and
        // then a ready one.
        const bool busy = fake.never_ready || fake.busy_reads > 0;
        if (fake.busy_reads > 0)
            --fake.busy_reads;
        value = busy ? kLsrBusy : kLsrReady;
        ++fake.polls_in_a_row;
    }
    // Logged before the stuck test, so the poll that throws is in the log too.
    fake.mmio.push_back({addr, false, value});
    if (fake.polls_in_a_row >= kStuckPolls)
        throw PortStuck{};
    return value;
}

void mmio_write32(uintptr_t addr, uint32_t value)
{
    fake.mmio.push_back({addr, true, value});
    // Any store restarts the stuck count, but only one to the transmit register makes the port
    // busy. The busy count is replaced, not added to.
    fake.polls_in_a_row = 0;
    if (addr == kUartThr)
        fake.busy_reads = fake.busy_after_store;
}

// Throwing keeps the noreturn promise, and the global words stay as they were at the halt for the
// test to inspect.
[[noreturn]] void halt_spin() { throw Halted{}; }

void cache_writeback_inv_d(uintptr_t line)
{
    // Both kinds of cache operation share one log, so their order relative to each other can be
    // checked.
    fake.cache.push_back({CacheOp::Kind::writeback_inv_d, line});
}

void cache_invalidate_i(uintptr_t line)
{
    fake.cache.push_back({CacheOp::Kind::invalidate_i, line});
}

// The layout header's accessors.

const unsigned char *payload_stream_start() { return fake.payload_start; }
const unsigned char *payload_stream_end() { return fake.payload_end; }
uint32_t *prob_table() { return fake.prob_table; }
unsigned char *kernel_load_address() { return fake.kernel_load; }
uint32_t kernel_room() { return fake.kernel_room; }

// The print entry is target-only (it relies on o32 argument passing). The portable loader
// code prints only fixed messages, so the host one takes formats without directives.
extern "C" void console_printf(const char *fmt, ...)
{
    // The whole format is scanned before anything is printed, so a refused one sends nothing. "%%"
    // is refused as well.
    for (const char *p = fmt; *p != '\0'; ++p)
        if (*p == '%')
            throw std::logic_error("host console_printf takes no directives");
    // The null argument list relies on the scan above: without directives there is no argument to
    // fetch.
    lp_Print(fmt, nullptr);
}
