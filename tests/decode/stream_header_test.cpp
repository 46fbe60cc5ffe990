// The header step: cursor set-up, the 13 header bytes, kernel_size, the properties test and split.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "fake_platform.h"
#include "loader/layout.h"
#include "loader/stream_header.h"

namespace {

// Feeds hand-built LZMA headers to read_stream_header() and checks what it leaves in the globals:
// the three bit counts, kernel_size, the payload cursor and the bytes left, plus the text sent to
// the fake UART. The fixture resets the fake platform before each test, and its run() turns the
// Halted exception into a return value, so the state at the moment of a halt can still be
// examined. Tests of truncated input set the payload bounds themselves instead of going through
// run().
constexpr uint32_t kRoom = 0x17A'0000; // the room below the link address in the real layout

struct Stream {
    std::vector<unsigned char> bytes;
    // Multi-byte fields are stored low byte first: 0x012E'FAA2 becomes A2 FA 2E 01. The default
    // tail makes 13 + 7 = 20 bytes, so a correct header step leaves 7.
    Stream(uint8_t props, uint32_t dict, uint32_t size_lo, uint32_t size_hi, size_t tail = 7)
    {
        bytes.push_back(props);
        for (uint32_t v : {dict, size_lo, size_hi})
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
        bytes.resize(bytes.size() + tail, 0x5A);
    }
};

class HeaderStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The refusal tests expect bit counts of 0 after a halt, so values from an earlier test in
        // the same process must not survive.
        fake_reset();
        fake_set_kernel(kernel.data(), kRoom);
    }
    // Runs the header step; true if it halted.
    bool run(const Stream &s)
    {
        // The globals point into s afterwards. Tests that pass a temporary Stream must therefore
        // not follow payload_cursor once run() has returned.
        fake_set_payload(s.bytes.data(), s.bytes.data() + s.bytes.size());
        try {
            read_stream_header();
        } catch (const Halted &) {
            return true;
        }
        return false;
    }
    // Far smaller than the room announced for it, which is enough only because no test here goes
    // on to decode.
    std::array<unsigned char, 16> kernel{};
};

// The byte is (pb * 5 + lp) * 9 + lc. For 0x6D = 109: 109 / 45 gives pb 2, remainder 19; 19 / 9
// gives lp 2, remainder lc 1.
struct PropsCase {
    uint8_t props;
    uint32_t lc, lp, pb;
};

class AcceptedProps : public HeaderStep, public ::testing::WithParamInterface<PropsCase> {};

TEST_P(AcceptedProps, SplitsIntoTheThreeBitCounts)
{
    const PropsCase c = GetParam();
    const Stream s(c.props, 0x0080'0000, 0x012E'FAA2, 0);
    ASSERT_FALSE(run(s));
    EXPECT_EQ(lzma_lc, c.lc);
    EXPECT_EQ(lzma_lp, c.lp);
    EXPECT_EQ(lzma_pb, c.pb);
    EXPECT_EQ(kernel_size, 0x012E'FAA2u); // 0xA2 and 0xFA count as unsigned bytes
    EXPECT_EQ(payload_cursor, s.bytes.data() + 13);
    EXPECT_EQ(payload_left, s.bytes.size() - 13);
    EXPECT_EQ(fake_uart_sent(), "");
}

// The pairs 8, 9 and 44, 45 sit on either side of a carry, from lc into lp and from lp into pb;
// 224 has all three at their maximum.
INSTANTIATE_TEST_SUITE_P(Table, AcceptedProps,
                         ::testing::Values(PropsCase{0x6D, 1, 2, 2}, PropsCase{0, 0, 0, 0},
                                           PropsCase{8, 8, 0, 0}, PropsCase{9, 0, 1, 0},
                                           PropsCase{44, 8, 4, 0}, PropsCase{45, 0, 0, 1},
                                           PropsCase{224, 8, 4, 4}, PropsCase{93, 3, 0, 2}));

class RefusedProps : public HeaderStep, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(RefusedProps, PrintsBothMessagesAndHaltsWithTheBitCountsUnwritten)
{
    // The size fits the room, so only the properties byte can cause the halt.
    const Stream s(GetParam(), 0x0080'0000, 0x0000'1234, 0);
    ASSERT_TRUE(run(s));
    // On the wire every line feed is followed by a carriage return.
    EXPECT_EQ(fake_uart_sent(), "Incorrect LZMA stream properties!\n\r\n\rSystem halted!\n\r");
    EXPECT_EQ(lzma_lc, 0u);
    EXPECT_EQ(lzma_lp, 0u);
    EXPECT_EQ(lzma_pb, 0u);
    EXPECT_EQ(kernel_size, 0x1234u); // stored before the test
    EXPECT_EQ(payload_cursor, s.bytes.data() + 13);
}

// 225 = 5 * 45 is the first value that would need pb = 5.
INSTANTIATE_TEST_SUITE_P(Table, RefusedProps, ::testing::Values(225, 226, 255));

// The name becomes part of the test's name, so it must be unique within the table.
struct IgnoredCase {
    const char *name;
    uint32_t dict, size_hi;
};

class IgnoredFields : public HeaderStep, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(IgnoredFields, ChangeNothing)
{
    const IgnoredCase c = GetParam();
    ASSERT_FALSE(run(Stream(0x6D, c.dict, 0x012E'FAA2, c.size_hi)));
    EXPECT_EQ(kernel_size, 0x012E'FAA2u);
    EXPECT_EQ(lzma_lc, 1u);
    EXPECT_EQ(lzma_lp, 2u);
    EXPECT_EQ(lzma_pb, 2u);
    EXPECT_EQ(fake_uart_sent(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, IgnoredFields,
                         ::testing::Values(IgnoredCase{"dict_zero", 0, 0},
                                           IgnoredCase{"dict_all_ones", 0xFFFF'FFFF, 0},
                                           IgnoredCase{"high_half_one", 0x0080'0000, 1},
                                           IgnoredCase{"high_half_all_ones", 0x0080'0000, 0xFFFF'FFFF}),
                         [](const auto &info) { return std::string(info.param.name); });

struct SizeCase {
    uint32_t size;
    bool refused;
};

class DecodedSize : public HeaderStep, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DecodedSize, BeyondTheRoomBelowTheLoaderIsRefused)
{
    const SizeCase c = GetParam();
    EXPECT_EQ(run(Stream(0x6D, 0x0080'0000, c.size, 0)), c.refused);
    EXPECT_EQ(kernel_size, c.size);
    if (c.refused) {
        EXPECT_EQ(fake_uart_sent(), "Decoded kernel size too large!\n\r\n\rSystem halted!\n\r");
        // 0x6D would give lc 1, so a 0 here shows that the size is refused before the properties
        // are split.
        EXPECT_EQ(lzma_lc, 0u);
    } else {
        EXPECT_EQ(fake_uart_sent(), "");
        EXPECT_EQ(lzma_lc, 1u);
    }
}

// A size equal to the room still fits; one byte more is refused.
INSTANTIATE_TEST_SUITE_P(Table, DecodedSize,
                         ::testing::Values(SizeCase{0, false}, SizeCase{kRoom, false},
                                           SizeCase{kRoom + 1, true}, SizeCase{0xFFFF'FFFF, true}));

TEST_F(HeaderStep, PropertiesAreTestedBeforeTheSize)
{
    // Both fields are bad, so the message that comes first tells which test ran first.
    ASSERT_TRUE(run(Stream(225, 0, 0xFFFF'FFFF, 0)));
    EXPECT_EQ(fake_uart_sent().rfind("Incorrect LZMA stream properties!", 0), 0u);
}

TEST_F(HeaderStep, PayloadGetcReturnsUnsignedBytesAndMovesTheCursor)
{
    // With the top bit set, the first two bytes would come back sign-extended if they were read as
    // signed char.
    const unsigned char bytes[] = {0xFF, 0x80, 0x00};
    payload_cursor = bytes;
    payload_left = 3;
    EXPECT_EQ(payload_getc(), 0xFFu);
    EXPECT_EQ(payload_getc(), 0x80u);
    EXPECT_EQ(payload_cursor, bytes + 2);
    EXPECT_EQ(payload_left, 1u);
}

// A stream shorter than its header: the missing bytes read as 0 and nothing past the end is
// read, so the header passes with the bytes that are there and decoding finds no input.
TEST_F(HeaderStep, AStreamShorterThanItsHeaderIsNotReadPastItsEnd)
{
    // Properties, four dictionary bytes and the lowest size byte. Reading on into 0xEE would make
    // kernel_size 0xEE10 instead of 0x10.
    std::vector<unsigned char> bytes = {0x6D, 0x00, 0x00, 0x80, 0x00, 0x10};
    bytes.push_back(0xEE); // past the end: must not be read
    fake_set_payload(bytes.data(), bytes.data() + 6);
    read_stream_header();
    EXPECT_EQ(kernel_size, 0x10u);
    EXPECT_EQ(payload_cursor, bytes.data() + 6);
    EXPECT_EQ(payload_left, 0u);
    EXPECT_EQ(lzma_lc, 1u);
}

TEST_F(HeaderStep, AnEmptyStreamGivesAZeroHeader)
{
    // Were this byte read as the properties, 255 would halt the header step, and the uncaught
    // Halted would fail the test. Read as 0, the properties are valid and the size fits.
    const unsigned char byte = 0xFF; // the first byte past the (empty) stream
    fake_set_payload(&byte, &byte);
    read_stream_header();
    EXPECT_EQ(kernel_size, 0u);
    EXPECT_EQ(payload_cursor, &byte);
    EXPECT_EQ(payload_left, 0u);
}

} // namespace
