// The pieces lp_Print hands console_output: where each one lies, its length and its bytes.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "loader/console/lp_print.h"
#include "loader/strings.h"
#include "tests/host/console_pieces.h"
#include "tests/host/fake_platform.h"

using namespace std::string_literals;

namespace {

// Argument words are 32 bits wide, as on the target, so a string handed to s must lie
// below 4 GiB on the 64-bit host as well.
class LowStrings {
public:
    LowStrings()
    {
#if defined(MAP_32BIT)
        constexpr int kLow = MAP_32BIT;
#else
        constexpr int kLow = 0;
#endif
        void *p = mmap(reinterpret_cast<void *>(0x4000'0000), kSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | kLow, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<char *>(p);
    }
    ~LowStrings()
    {
        if (base_)
            munmap(base_, kSize);
    }
    bool usable() const { return base_ && reinterpret_cast<uintptr_t>(base_) + kSize <= 0x1'0000'0000; }

    // Copies s with its NUL into low memory; returns its address as an argument word.
    uint32_t put(const std::string &s)
    {
        char *at = base_ + used_;
        std::memcpy(at, s.c_str(), s.size() + 1);
        used_ += s.size() + 1;
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at));
    }
    bool holds(const void *p) const
    {
        auto *c = static_cast<const char *>(p);
        return c >= base_ && c < base_ + kSize;
    }

private:
    static constexpr size_t kSize = 64 * 1024;
    char *base_ = nullptr;
    size_t used_ = 0;
};

// One argument word: a number, or a string that is put in low memory at run time.
struct Arg {
    Arg(uint32_t v) : value(v) {}
    Arg(const char *s) : str(s), is_str(true) {}
    Arg(std::string s) : str(std::move(s)), is_str(true) {}
    uint32_t value = 0;
    std::string str;
    bool is_str = false;
};

std::string escaped(const std::string &bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '\n')
            out += "\\n";
        else if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            out += static_cast<char>(c);
        else
            out += "\\x"s + hex[c >> 4] + hex[c & 15];
    }
    return out + "\"";
}

// Expected pieces, spelled as the describe() below spells the recorded ones.
std::string run(size_t offset, const std::string &text)
{
    return "run@" + std::to_string(offset) + " " + escaped(text);
}
std::string field(const std::string &bytes) { return "field " + escaped(bytes); }
const std::string kEnd = "end";
const std::string kFatal = "fatal " + escaped("fatal error in lp_Print!");

// A run lies in place in the format; a field in the engine's buffer, outside the format
// and the argument strings; the end-of-format call and the fatal message at their strings.
std::string describe(const ConsolePiece &p, const std::string &fmt)
{
    auto *a = static_cast<const char *>(p.addr);
    if (a >= fmt.c_str() && a <= fmt.c_str() + fmt.size())
        return run(a - fmt.c_str(), p.bytes);
    if (a == str_empty && p.len == 1)
        return kEnd;
    if (a == str_lp_fatal)
        return "fatal " + escaped(p.bytes);
    return field(p.bytes);
}

// The pieces for a format that is one directive: empty run, the field, empty run, end.
std::vector<std::string> alone(const std::string &fmt, const std::string &bytes)
{
    return {run(0, ""), field(bytes), run(fmt.size(), ""), kEnd};
}

struct PrintCase {
    const char *name;
    std::string fmt;
    std::vector<Arg> args;
    std::vector<std::string> pieces;
};
void PrintTo(const PrintCase &c, std::ostream *os) { *os << c.name; }

const std::string k256(256, 'r');
const std::string k257(257, 'r');

const PrintCase kPrintCases[] = {
    {"HandOffLine", "Starting kernel at %08x...\n\n", {0x8006'0000},
     {run(0, "Starting kernel at "), field("80060000"), run(23, "...\n\n"), kEnd}},
    {"NoDirective", "done!\n", {}, {run(0, "done!\n"), kEnd}},
    {"EmptyFormat", "", {}, {run(0, ""), kEnd}},
    {"HighBytesAreText", "a\xff\x80\n", {}, {run(0, "a\xff\x80\n"), kEnd}},

    // '%' and bytes outside the table are written in place and take no word.
    {"PercentPercent", "%%", {}, {run(0, ""), run(1, "%"), run(2, ""), kEnd}},
    {"PercentWithFlagsNotWidened", "a%-05.3%b", {}, {run(0, "a"), run(7, "%"), run(8, "b"), kEnd}},
    {"UnknownTakesNoWord", "%q%d", {7}, {run(0, ""), run(1, "q"), run(2, ""), field("7"), run(4, ""), kEnd}},
    {"UnknownBytes", "%i%p%B%\x80", {},
     {run(0, ""), run(1, "i"), run(2, ""), run(3, "p"), run(4, ""), run(5, "B"), run(6, ""),
      run(7, "\x80"), run(8, ""), kEnd}},
    {"WideUnknownDropsWidth", "%300q", {}, {run(0, ""), run(4, "q"), run(5, ""), kEnd}},

    // A format that ends inside a directive writes nothing of it.
    {"EndsAfterPercent", "ab%", {}, {run(0, "ab"), run(3, ""), kEnd}},
    {"EndsAfterL", "ab%l", {}, {run(0, "ab"), run(4, ""), kEnd}},
    {"EndsAfterLeftWidth", "ab%-5", {}, {run(0, "ab"), run(5, ""), kEnd}},
    {"EndsAfterDot", "ab%.", {}, {run(0, "ab"), run(4, ""), kEnd}},
    {"EndsInPrecision", "ab%.3", {}, {run(0, "ab"), run(5, ""), kEnd}},
    {"EndsAfterZeroWidth", "ab%05", {}, {run(0, "ab"), run(5, ""), kEnd}},

    // 'l' counts only first; a byte out of order ends the directive as itself.
    {"LengthModifierSkipped", "%l5d", {3}, alone("%l5d", "    3")},
    {"SecondL", "%lld", {}, {run(0, ""), run(2, "l"), run(3, "d"), kEnd}},
    {"LAfterLeft", "%-ld", {}, {run(0, ""), run(2, "l"), run(3, "d"), kEnd}},
    {"LeftAfterZero", "%0-5d%d", {9}, {run(0, ""), run(2, "-"), run(3, "5d"), field("9"), run(7, ""), kEnd}},
    {"SecondLeft", "%--5d", {}, {run(0, ""), run(2, "-"), run(3, "5d"), kEnd}},

    // Signed decimal: flags, width, precision.
    {"LeftZeroWidth", "%-05d", {42}, alone("%-05d", "42   ")},
    {"ZeroWidth", "%05d", {42}, alone("%05d", "00042")},
    {"ZeroWidthNegative", "%05d", {static_cast<uint32_t>(-42)}, alone("%05d", "-0042")},
    {"WidthNegative", "%5d", {static_cast<uint32_t>(-42)}, alone("%5d", "  -42")},
    {"LeftWidthNegative", "%-5d", {static_cast<uint32_t>(-42)}, alone("%-5d", "-42  ")},
    {"PrecisionIgnored", "%5.3d", {12}, alone("%5.3d", "   12")},
    {"BareDotIgnored", "%5.d", {12}, alone("%5.d", "   12")},
    {"LeadingZerosOfWidth", "%00005d", {7}, alone("%00005d", "00007")},

    // Characters.
    {"CharLowByteOnly", "%c", {0x1234'5641}, alone("%c", "A")},
    {"CharNul", "%c", {0u}, alone("%c", "\0"s)},
    {"CharNulWidth1", "%1c", {0u}, alone("%1c", "\0"s)},
    {"CharNulWidth3", "%3c", {0u}, alone("%3c", "  \0"s)},
    {"CharNulLeftWidth3", "%-3c", {0u}, alone("%-3c", "\0  "s)},
    {"CharZeroFlagNoEffect", "%03c", {'x'}, alone("%03c", "  x")},
    {"CharWidth256", "%256c", {'x'}, alone("%256c", std::string(255, ' ') + "x")},
    {"CharLeftWidth256", "%-0000256c", {'x'}, alone("%-0000256c", "x" + std::string(255, ' '))},

    // Strings.
    {"StringEmpty", "%s", {""}, alone("%s", "")},
    {"StringEmptyWidth", "%5s", {""}, alone("%5s", "     ")},
    {"StringEmptyLeftWidth", "%-5s", {""}, alone("%-5s", "     ")},
    {"StringZeroFlagNoEffect", "%05s", {"abc"}, alone("%05s", "  abc")},
    {"StringLeft", "%-5s", {"abc"}, alone("%-5s", "abc  ")},
    {"StringPrecisionNeverCuts", "%.2s", {"abcdef"}, alone("%.2s", "abcdef")},
    {"StringWidthNeverCuts", "%2s", {"abcdef"}, alone("%2s", "abcdef")},
    {"String256", "%s", {k256}, alone("%s", k256)},

    // The extreme words in every conversion.
    {"MostNegative", "%d", {0x8000'0000}, alone("%d", "-2147483648")},
    {"LargestSigned", "%d", {0x7FFF'FFFF}, alone("%d", "2147483647")},
    {"UpperDAllOnes", "%D", {0xFFFF'FFFF}, alone("%D", "-1")},
    {"UnsignedAllOnes", "%u", {0xFFFF'FFFF}, alone("%u", "4294967295")},
    {"UpperUAllOnes", "%U", {0xFFFF'FFFF}, alone("%U", "4294967295")},
    {"UnsignedTopBit", "%u", {0x8000'0000}, alone("%u", "2147483648")},
    {"OctalEight", "%o", {8}, alone("%o", "10")},
    {"UpperOAllOnes", "%O", {0xFFFF'FFFF}, alone("%O", "37777777777")},
    {"HexLower", "%x", {255}, alone("%x", "ff")},
    {"HexUpper", "%X", {255}, alone("%X", "FF")},
    {"HexAllOnes", "%x", {0xFFFF'FFFF}, alone("%x", "ffffffff")},
    {"HexTopBitIsNotASign", "%08X", {0xABCD'EF01}, alone("%08X", "ABCDEF01")},
    {"BinaryAllOnes", "%b", {0xFFFF'FFFF}, alone("%b", std::string(32, '1'))},
    {"BinaryZero", "%b", {0u}, alone("%b", "0")},
    {"NumberWidth256", "%256d", {7}, alone("%256d", std::string(255, ' ') + "7")},

    // Argument words in call order, however many.
    {"SixWords", "%d %d %d %d %d %d", {1, 2, 3, 4, 5, 6},
     {run(0, ""), field("1"), run(2, " "), field("2"), run(5, " "), field("3"), run(8, " "),
      field("4"), run(11, " "), field("5"), run(14, " "), field("6"), run(17, ""), kEnd}},
    {"WordsOfEveryKind", "%c%s%x", {'A', "bc", 0x1F},
     {run(0, ""), field("A"), run(2, ""), field("bc"), run(4, ""), field("1f"), run(6, ""), kEnd}},

    // The 256-byte limit on runs and fields.
    {"Run256", k256, {}, {run(0, k256), kEnd}},
    {"Run257", k257, {}, {kFatal}},
    {"Run257AfterAField", "%d" + k257, {1}, {run(0, ""), field("1"), kFatal}},
    {"CharWidth257", "%257c", {'x'}, {run(0, ""), kFatal}},
    {"String257", "%s", {k257}, {run(0, ""), kFatal}},
    {"StringShortWidth257", "ab%257s", {"x"}, {run(0, "ab"), kFatal}},
    {"NumberWidth257", "%257d", {7}, {run(0, ""), kFatal}},
    {"HugeWidthNumber", "%99999999999x", {7}, {run(0, ""), kFatal}},
    // 4294967301 and 4294967296 are 5 and 0 modulo 2^32: a width that wraps would pass.
    {"WidthWrapping32BitsNumber", "%4294967301d", {7}, {run(0, ""), kFatal}},
    {"WidthWrapping32BitsChar", "%4294967296c", {'x'}, {run(0, ""), kFatal}},
    {"WidthWrapping32BitsString", "%-4294967296s", {"x"}, {run(0, ""), kFatal}},
};

class LpPrint : public ::testing::TestWithParam<PrintCase> {
protected:
    void SetUp() override
    {
        fake_reset();
        console_pieces_clear();
        ASSERT_TRUE(strings_.usable()) << "no memory below 4 GiB for string arguments";
    }

    // Runs lp_Print; true when it ended in the halt.
    bool print(const std::string &fmt, const std::vector<Arg> &args)
    {
        std::vector<uint32_t> words;
        for (const Arg &a : args)
            words.push_back(a.is_str ? strings_.put(a.str) : a.value);
        // A conversion that takes a word it should not prints this instead of faulting.
        words.push_back(kOverread);
        try {
            lp_Print(fmt.c_str(), words.data());
        } catch (const Halted &) {
            return true;
        }
        return false;
    }

    static constexpr uint32_t kOverread = 0x0BAD'0BAD;
    LowStrings strings_;
};

TEST_P(LpPrint, HandsOverThePieces)
{
    const PrintCase &c = GetParam();
    const bool halted = print(c.fmt, c.args);

    std::vector<std::string> got;
    const void *buffer = nullptr;
    for (const ConsolePiece &p : console_pieces()) {
        got.push_back(describe(p, c.fmt));
        if (got.back().starts_with("field ")) {
            // Every field is built in the same buffer, never in an argument string.
            EXPECT_FALSE(strings_.holds(p.addr));
            if (buffer) {
                EXPECT_EQ(p.addr, buffer);
            }
            buffer = p.addr;
        }
    }
    EXPECT_EQ(got, c.pieces);
    EXPECT_EQ(halted, c.pieces.back() == kFatal);
}

INSTANTIATE_TEST_SUITE_P(Formats, LpPrint, ::testing::ValuesIn(kPrintCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Through the real console_output to the port.
class LpPrintToPort : public LpPrint {};

TEST_F(LpPrintToPort, HandOffLineReachesThePortWithCarriageReturns)
{
    ASSERT_FALSE(print("Starting kernel at %08x...\n\n", {0x8006'0000}));
    EXPECT_EQ(fake_uart_sent(), "Starting kernel at 80060000...\n\r\n\r");
}

TEST_F(LpPrintToPort, NulCharacterIsSentOnlyInAWiderField)
{
    ASSERT_FALSE(print("<%c|%3c|%-2c>", {0u, 0u, 0u}));
    EXPECT_EQ(fake_uart_sent(), "<|  \0|\0 >"s);
}

TEST_F(LpPrintToPort, FatalMessageEndsTheOutputThenHalts)
{
    ASSERT_TRUE(print("ok %d\n%257c", {5, 'x'}));
    EXPECT_EQ(fake_uart_sent(), "ok 5\n\rfatal error in lp_Print!");
    const ConsolePiece &last = console_pieces().back();
    EXPECT_EQ(last.addr, str_lp_fatal);
    EXPECT_EQ(last.len, 24);
}

} // namespace
