// The console end to end on the board: a test loader (console_test_main.cpp) prints a fixed set
// of formats through console_printf, lp_Print, console_output and the real uart_putc, against a
// port that reads busy for a few polls after each store. The console bytes, every port access
// and the place where the run spins are checked.
#include "boot_fixture.h"

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "stream_writer.h"

namespace systest {
namespace {

constexpr uint32_t kThr = 0x00; // transmit holding register: stores only
constexpr uint32_t kLsr = 0x14; // line status register: loads only
constexpr uint32_t kLsrThre = 0x20;

// What the test loader's common formats give on the wire, written out by hand from its
// formats; each line feed goes out followed by a carriage return.
std::string common_console()
{
    std::string s;
    s += "d=-2147483648 D=-1 u=4294967295 U=4294967295\n\r";
    s += "o=37777777777 O=37777777777 x=ffffffff X=FFFFFFFF\n\r";
    s += "b=" + std::string(32, '1') + " b0=0\n\r";
    s += "[   42][-42  ][00042][-0042][42   ][   12][0000beef][AB  ]\n\r";
    // %c of a zero word hands over one NUL byte, which the console drops.
    s += "[A][][  b][c  ][word][  word][word  ][ word][word][]\n\r";
    s += "-7 ab [ld] % % qiB 9\n\r";
    s += "1 2 3 4 5 6\n\r";
    s += "raw[\x8a\xff\r]\n\r";
    s += std::string(255, '-') + "\n\r"; // a run of exactly 256 bytes goes out whole
    s += "Starting kernel at 80060000...\n\r\n\r";
    return s;
}

constexpr char kFatal[] = "fatal error in lp_Print!";

// How the test loader ends, selected by a0 at entry.
struct Ending {
    const char *name;
    uint32_t a0;
    std::string tail;       // console bytes after the common formats
    bool spins_in_engine;   // the fatal message's spin, not boot_main's halt_spin()
};

void PrintTo(const Ending &e, std::ostream *os) { *os << e.name << " (a0=" << e.a0 << ")"; }

const Ending kEndings[] = {
    {"Halt", 0, "", false},
    // Nothing of the 257-byte run goes out; what stood before it in the format did.
    {"LongRun", 1, std::string("run 7") + kFatal, true},
    // %257d: the fatal message before anything of the field is formatted.
    {"WideField", 2, std::string("width 7 ") + kFatal, true},
};

const Image &console_test_image()
{
    // The test loader never reads its payload; any small stream will do.
    lzmatest::StreamWriter w(3, 0, 2);
    w.end_marker();
    const auto stream = lzmatest::make_stream(
        {lzmatest::props_byte(3, 0, 2), 1u << 16, lzmatest::kUnknownDecodedSize}, w.finish());
    return image_from_payload(stream, CONSOLE_TEST_LOADER);
}

// The loader function whose code holds pc, or "" if none does.
std::string function_at(const boardsim::LoaderLayout &layout, uint32_t pc)
{
    for (const auto &f : layout.functions)
        if (pc >= f.begin && pc < f.end)
            return f.name;
    return "";
}

// The line status reads between one store and the next, as 'b' (bit 0x20 clear) and 'R' (set).
// polls[0] are the reads before the first store, polls[i] those after store i - 1.
std::vector<std::string> polls_around_stores(const std::vector<boardsim::UartAccess> &log)
{
    std::vector<std::string> polls(1);
    for (const auto &a : log) {
        if (a.write)
            polls.emplace_back();
        else
            polls.back() += (a.value & kLsrThre) ? 'R' : 'b';
    }
    return polls;
}

class ConsoleTest : public BootTest,
                    public ::testing::WithParamInterface<std::tuple<Ending, unsigned>> {};

TEST_P(ConsoleTest, PrintsExactBytesThroughTheRealPort)
{
    const auto &[ending, busy_polls] = GetParam();
    const Image &image = console_test_image();
    auto o = options_for(image);
    o.uart_busy_polls = busy_polls;
    o.entry_state.a = {ending.a0, 0, 0, 0};
    const auto &r = boot(o);

    const std::string expected = common_console() + ending.tail;
    EXPECT_EQ(r.console, expected);

    // The run spins at a branch to itself in the loader's code, at its link address: in
    // boot_main's halt_spin(), or in the engine's fatal path, which never returns to boot_main.
    ASSERT_EQ(r.end, boardsim::EndKind::Halt) << boardsim::end_kind_name(r.end) << " " << r.end_detail;
    const uint32_t pc = r.final_state.pc;
    EXPECT_GE(pc, image.layout.link_start);
    EXPECT_LT(pc, image.layout.code_end);
    const std::string spin_in = function_at(image.layout, pc);
    if (ending.spins_in_engine)
        EXPECT_TRUE(spin_in == "lp_Print" || spin_in.find("lp_fatal") != std::string::npos)
            << "spin in " << spin_in;
    else
        EXPECT_EQ(spin_in, "boot_main");

    // Only full-word stores to the transmit holding register and full-word loads of the line
    // status register; the fixture has checked there was no violation as well.
    std::string stored;
    for (const auto &a : r.uart_log) {
        EXPECT_EQ(a.size, 4u);
        EXPECT_EQ(a.offset, a.write ? kThr : kLsr) << (a.write ? "store" : "load");
        if (!a.write)
            continue;
        // One store per byte sent, the byte widened as a signed value.
        const uint8_t byte = a.value & 0xFF;
        EXPECT_EQ(a.value, uint32_t(int32_t(int8_t(byte))));
        stored += char(byte);
    }
    EXPECT_EQ(stored, expected);

    // Before each store the line status shows the holding register empty; after it the loader
    // reads through the busy polls to the empty bit again (busy + 1 reads) before returning,
    // and the next byte's wait reads it once more.
    const auto polls = polls_around_stores(r.uart_log);
    ASSERT_EQ(polls.size(), expected.size() + 1);
    const std::string after_store = std::string(busy_polls, 'b') + 'R';
    EXPECT_EQ(polls.front(), "R");
    for (size_t i = 1; i < polls.size(); ++i) {
        const bool last = i + 1 == polls.size();
        ASSERT_EQ(polls[i], last ? after_store : after_store + 'R') << "after store " << i - 1 << " of "
                                                                    << expected.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, ConsoleTest,
                         ::testing::Combine(::testing::ValuesIn(kEndings), ::testing::Values(0u, 3u)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "Busy" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
} // namespace systest
