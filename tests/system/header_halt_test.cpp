// The header step's two refusals on the board: a properties byte of 225 or more, and a decoded
// size beyond the room below the loader. Either way the loader halts before decoding: what the
// global words then hold, that nothing was decoded and the probability table never set up, no
// cache operation after start-up's and no jump.
#include "boot_fixture.h"

#include <random>
#include <string>

#include "stream_writer.h"

namespace systest {
namespace {

using boardsim::EndKind;
using lzmatest::StreamWriter;

constexpr uint32_t kKernelLoad = 0x8006'0000;
constexpr uint32_t kLinkStart = 0x8180'0000;
constexpr uint32_t kKernelRoom = kLinkStart - kKernelLoad; // 24,772,608 bytes
constexpr uint32_t kHeaderSize = 13;
// The probability table's fixed part and the first literal coder, in 32-bit entries.
constexpr uint32_t kTableHeadBytes = 4 * (1846 + 768);

const std::string kPropsMessage = "Incorrect LZMA stream properties!\n\r";
const std::string kSizeMessage = "Decoded kernel size too large!\n\r";
const std::string kHaltedOnWire = "\n\rSystem halted!\n\r";

// A stream that decodes cleanly were it let through: 64 literals and an end marker.
Bytes payload(uint8_t props, uint64_t decoded_size)
{
    std::mt19937 rng(props);
    StreamWriter w(3, 0, 2);
    for (int i = 0; i < 64; ++i)
        w.literal(uint8_t(rng()));
    w.end_marker();
    return lzmatest::make_stream({props, 1u << 23, decoded_size}, w.finish());
}

struct HaltCase {
    const char *name;
    uint8_t props;
    uint64_t decoded_size; // as the header gives it
    const std::string &message;
};

void PrintTo(const HaltCase &c, std::ostream *os) { *os << c.name; }

const HaltCase kHaltCases[] = {
    {"properties_225", 225, 64, kPropsMessage},
    {"properties_255", 255, 64, kPropsMessage},
    // The properties byte is tested first.
    {"properties_225_and_size_too_large", 225, kKernelRoom + 1ull, kPropsMessage},
    {"size_one_above_the_room", 0x5D, kKernelRoom + 1ull, kSizeMessage},
    {"size_low_half_all_ones", 0x5D, 0xFFFF'FFFF, kSizeMessage},
    {"size_unknown_marker", 0x5D, lzmatest::kUnknownDecodedSize, kSizeMessage},
};

class HeaderHalt : public BootTest, public ::testing::WithParamInterface<HaltCase> {};

TEST_P(HeaderHalt, StopsBeforeDecodingWithTheWordsAsTheHeaderLeftThem)
{
    const HaltCase &c = GetParam();
    const Image &image = image_from_payload(payload(c.props, c.decoded_size));
    const auto &l = image.layout;
    const auto &r = boot(image);

    ASSERT_EQ(r.end, EndKind::Halt) << r.end_detail;
    EXPECT_FALSE(r.handoff.has_value());
    const std::string tail = c.message + kHaltedOnWire;
    ASSERT_GE(r.console.size(), tail.size());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail);
    EXPECT_EQ(r.console.find("Decompressing"), std::string::npos);

    const auto word = [&](const char *name) { return board().read_word(l.symbols.at(name)); };
    EXPECT_EQ(word("kernel_size"), uint32_t(c.decoded_size)) << "the low half, stored before the tests";
    EXPECT_EQ(word("payload_cursor"), l.payload_start + kHeaderSize);
    EXPECT_EQ(word("payload_left"), l.payload_end - l.payload_start - kHeaderSize);
    EXPECT_EQ(word("lzma_lc"), 0u);
    EXPECT_EQ(word("lzma_lp"), 0u);
    EXPECT_EQ(word("lzma_pb"), 0u);
    EXPECT_EQ(word("lzma_probs"), 0u) << "the decoding step never started";
    EXPECT_EQ(word("kernel_load_addr"), kKernelLoad);

    // Nothing decoded below the loader, and the decoder never set up its table.
    EXPECT_TRUE(board().read(kKernelLoad, kKernelRoom) == board().read_initial(kKernelLoad, kKernelRoom))
        << "the kernel region changed";
    EXPECT_TRUE(board().read(l.prob_table, kTableHeadBytes) == board().read_initial(l.prob_table, kTableHeadBytes))
        << "the probability table was written";

    // Start-up runs at the load address, below the link address; nothing of the loader at its
    // link address made a cache operation.
    for (const auto &op : r.cache_ops)
        EXPECT_LT(op.pc, l.link_start) << "cache operation 0x" << std::hex << unsigned(op.op) << " at " << op.address;
}

INSTANTIATE_TEST_SUITE_P(Table, HeaderHalt, ::testing::ValuesIn(kHaltCases),
                         [](const auto &info) { return std::string(info.param.name); });

class HeaderRoom : public BootTest {};

// The room itself is no refusal: a header size of exactly 24,772,608 goes on to decode (here
// up to an early end marker) and to the hand-off.
TEST_F(HeaderRoom, ASizeOfExactlyTheRoomIsAccepted)
{
    const Image &image = image_from_payload(payload(0x5D, kKernelRoom));
    const auto &r = boot(image);
    ASSERT_EQ(r.end, EndKind::Handoff) << r.end_detail;
    EXPECT_NE(r.console.find("Decompressing kernel... done!\n\rStarting kernel at 80060000...\n\r\n\r"),
              std::string::npos);
    EXPECT_EQ(r.console.find("too large"), std::string::npos);
    EXPECT_EQ(board().read_word(image.layout.symbols.at("kernel_size")), kKernelRoom);
    EXPECT_EQ(board().read_word(image.layout.symbols.at("lzma_lc")), 3u);
}

} // namespace
} // namespace systest
