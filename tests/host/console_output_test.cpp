// The console byte stream and the port traffic of console_output and uart_putc.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "loader/console/console_output.h"
#include "loader/console/uart.h"
#include "loader/strings.h"
#include "tests/host/console_pieces.h"
#include "tests/host/fake_platform.h"

using namespace std::string_literals;

namespace {

// What a correct uart_putc does for each byte: poll until ready, one store of the byte
// widened as a signed value, poll until ready again. busy_first counts the busy reads
// before the first store; every store brings busy_after_store busy reads.
std::vector<MmioAccess> expected_traffic(const std::string &sent, unsigned busy_first = 0,
                                         unsigned busy_after_store = 0)
{
    // For "a" with busy_after_store 3 this gives: ready, store 0x61, busy, busy, busy, ready. The
    // last byte is followed by its polls as well.
    std::vector<MmioAccess> log;
    const MmioAccess busy{kUartLsr, false, kLsrBusy};
    const MmioAccess ready{kUartLsr, false, kLsrReady};
    log.insert(log.end(), busy_first, busy);
    for (char c : sent) {
        log.push_back(ready);
        // Going through signed char makes the result the same whether plain char is signed or not:
        // 0x80 becomes 0xFFFFFF80.
        const auto widened = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
        log.push_back({kUartThr, true, widened});
        log.insert(log.end(), busy_after_store, busy);
        log.push_back(ready);
    }
    return log;
}

// The fake port and the piece recorder are global, so both are emptied before each test; otherwise
// a log would still hold the traffic of the test before it.
class ConsoleOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        console_pieces_clear();
    }
};

struct StreamCase {
    const char *name;
    std::string run; // the bytes at the address handed over
    int32_t len;
    std::string sent; // what reaches the port
};

// The s suffix keeps NUL bytes that a plain literal would end at. The NUL cases belong together: a
// NUL is dropped only when it is the whole run, and sent when the length is 2.
const StreamCase kStreamCases[] = {
    {"CrLfGetsOneMoreCr", "\r\n", 2, "\r\n\r"},
    {"LineEndAfterText", "done!\n", 6, "done!\n\r"},
    {"TwoLineFeeds", "\n\n", 2, "\n\r\n\r"},
    {"LoneLineFeed", "\n", 1, "\n\r"},
    {"LoneCarriageReturn", "\r", 1, "\r"},
    {"NulThenByteIsSent", "\0A"s, 2, "\0A"s},
    {"TwoNulsAreSent", "\0\0"s, 2, "\0\0"s},
    {"LoneNulSendsNothing", "\0"s, 1, ""},
    {"ByteWithLineFeedLowBitsIsNotOne", "\x8a", 1, "\x8a"},
    {"TopByteValue", "\xff", 1, "\xff"},
    {"ControlAndHighBytesPassUnchanged", "\x01\x1b\x7f\x80\x0d", 5, "\x01\x1b\x7f\x80\x0d"},
    {"FatalMessageHasNoLineEnd", "fatal error in lp_Print!", 24, "fatal error in lp_Print!"},
    {"NothingPastTheLength", "ab\n", 2, "ab"},
};

// WithParamInterface adds only the parameter, since the fixture already derives from Test;
// TestWithParam would bring in a second Test base.
class ConsoleStream : public ConsoleOutput, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(ConsoleStream, PortSeesTheByteStream)
{
    const StreamCase &c = GetParam();
    console_output(nullptr, c.run.data(), c.len);
    EXPECT_EQ(fake_uart_sent(), c.sent);
    // The log is stricter than the sent bytes: it also fixes the polls around each store and the
    // upper 24 bits stored.
    EXPECT_EQ(fake_mmio_log(), expected_traffic(c.sent));
}

TEST_P(ConsoleStream, OpaqueArgumentIsIgnored)
{
    const StreamCase &c = GetParam();
    int anything = 0;
    console_output(&anything, c.run.data(), c.len);
    EXPECT_EQ(fake_mmio_log(), expected_traffic(c.sent));
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, ConsoleStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConsoleOutput, EndOfFormatCallTouchesNoRegister)
{
    console_output(nullptr, str_empty, 1);
    // The whole log is checked, not just the sent bytes, so even a single status poll fails the
    // test.
    EXPECT_TRUE(fake_mmio_log().empty());
}

// A null address proves no byte is read: any read would fault.
TEST_F(ConsoleOutput, NonPositiveLengthsReadNothingAndSendNothing)
{
    // INT32_MIN is the length that can't be negated or decremented without overflow.
    for (int32_t len : {0, -1, -256, INT32_MIN}) {
        SCOPED_TRACE(len);
        console_output(nullptr, nullptr, len);
        EXPECT_TRUE(fake_mmio_log().empty());
    }
}

TEST_F(ConsoleOutput, BusyPortIsPolledAfterEveryStore)
{
    fake_uart_busy_after_store(3);
    console_output(nullptr, "a\n", 2);
    // Two input bytes make three stores, so the added carriage return must wait through its three
    // busy reads too.
    EXPECT_EQ(fake_mmio_log(), expected_traffic("a\n\r", 0, 3));
}

TEST_F(ConsoleOutput, PortStillBusyAtTheFirstByteDelaysTheStore)
{
    // This count holds only up to the first store, which replaces it with 2.
    fake_uart_busy_next(4);
    fake_uart_busy_after_store(2);
    console_output(nullptr, "ok", 2);
    EXPECT_EQ(fake_mmio_log(), expected_traffic("ok", 4, 2));
}

// Looks at the stored words themselves, because fake_uart_sent() masks each to its low byte and
// would hide a wrong widening.
TEST_F(ConsoleOutput, BytesAreWidenedAsSignedValues)
{
    console_output(nullptr, "\x41\x7f\x80\xff", 4);
    std::vector<uint32_t> stored;
    for (const MmioAccess &a : fake_mmio_log())
        if (a.write)
            stored.push_back(a.value);
    EXPECT_EQ(stored, (std::vector<uint32_t>{0x41, 0x7F, 0xFFFF'FF80, 0xFFFF'FFFF}));
}

TEST_F(ConsoleOutput, PortThatNeverEmptiesIsWaitedForWithoutStoring)
{
    // The wait would be endless here; the fake breaks it off by throwing at poll number
    // kStuckPolls. That last poll is logged before the throw, so the log holds exactly kStuckPolls
    // busy reads and no store.
    fake_uart_never_ready();
    EXPECT_THROW(uart_putc('A'), PortStuck);
    for (const MmioAccess &a : fake_mmio_log())
        ASSERT_EQ(a, (MmioAccess{kUartLsr, false, kLsrBusy}));
    EXPECT_EQ(fake_mmio_log().size(), kStuckPolls);
}

} // namespace
