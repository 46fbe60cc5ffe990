// Number fields: digits, sign, padding and the in-place reversal, and nothing written past W.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

#include "loader/console/format_number.h"

namespace {

// Runs format_number over a table of argument sets and checks the exact bytes it leaves in a
// buffer. A row holds one call's arguments and the field they must give; the parameterised test
// takes one row per run, fills a buffer with marker bytes, makes the call, then compares the
// returned length, the field and the untouched tail. The expected length is taken from the
// expected text, so a new row needs no separate count. Rows share no state, so their order is
// free.
struct NumberCase {
    const char *name;
    // Magnitude only, read as unsigned: the sign comes from the negative flag, so 0x80000000 with
    // the flag set must give -2147483648, and 0 with it set gives "-0".
    uint32_t value;
    uint32_t base;
    int32_t negative;
    // A minimum that counts the sign: 42 negative in width 5 leaves two pad bytes, in width 3 or
    // less none. Zero and negative widths add no padding.
    int32_t width;
    int32_t left;
    // '0' goes between sign and digits, another pad before the sign ("-0042" against "**-42").
    // With left set, the fill is blanks whatever this holds.
    char pad;
    int32_t upper;
    std::string field;
};
// GoogleTest finds this by argument type and shows the row's name on failure instead of the
// struct's raw bytes.
void PrintTo(const NumberCase &c, std::ostream *os) { *os << c.name; }

// Must stay above the table, whose AllOnesBase2 row copies it during initialisation.
const std::string k32Ones(32, '1');

const NumberCase kNumberCases[] = {
    // name                         value        base neg width left pad  upper field
    {"NegZeroPadSignFirst",         42,          10,  1,  5,    0,   '0', 0,    "-0042"},
    {"NegBlankPadSignByDigits",     42,          10,  1,  5,    0,   ' ', 0,    "  -42"},
    {"LeftBlankPad",                42,          10,  0,  5,    1,   ' ', 0,    "42   "},
    {"LeftIgnoresZeroPad",          42,          10,  0,  5,    1,   '0', 0,    "42   "},
    {"LeftNegative",                42,          10,  1,  5,    1,   '0', 0,    "-42  "},
    {"ZeroPadded",                  5,           10,  0,  4,    0,   '0', 0,    "0005"},
    {"BlankPadded",                 5,           10,  0,  4,    0,   ' ', 0,    "   5"},
    {"ZeroBase2",                   0,           2,   0,  0,    0,   ' ', 0,    "0"},
    {"ZeroBase8",                   0,           8,   0,  0,    0,   ' ', 0,    "0"},
    {"ZeroBase10",                  0,           10,  0,  0,    0,   ' ', 0,    "0"},
    {"ZeroBase16",                  0,           16,  0,  0,    0,   ' ', 0,    "0"},
    {"AllOnesBase2",                0xFFFF'FFFF, 2,   0,  0,    0,   ' ', 0,    k32Ones},
    {"AllOnesBase8",                0xFFFF'FFFF, 8,   0,  0,    0,   ' ', 0,    "37777777777"},
    {"AllOnesBase10",               0xFFFF'FFFF, 10,  0,  0,    0,   ' ', 0,    "4294967295"},
    {"AllOnesBase16",               0xFFFF'FFFF, 16,  0,  0,    0,   ' ', 0,    "ffffffff"},
    {"AllOnesBase16Upper",          0xFFFF'FFFF, 16,  0,  0,    0,   ' ', 1,    "FFFFFFFF"},
    {"MostNegative",                0x8000'0000, 10,  1,  0,    0,   ' ', 0,    "-2147483648"},
    {"KernelAddressFillsWidth",     0x8006'0000, 16,  0,  8,    0,   '0', 0,    "80060000"},
    {"TenLower",                    10,          16,  0,  0,    0,   ' ', 0,    "a"},
    {"TenUpper",                    10,          16,  0,  0,    0,   ' ', 1,    "A"},
    {"AllHexLetters",               0xABCD'EF09, 16,  0,  0,    0,   ' ', 0,    "abcdef09"},
    {"LettersContinuePastF",        35,          36,  0,  0,    0,   ' ', 1,    "Z"},
    {"WidthBelowTextNeverCuts",     42,          10,  0,  1,    0,   '0', 0,    "42"},
    {"NegWidthTwoZeroPad",          42,          10,  1,  2,    0,   '0', 0,    "-42"},
    {"NegWidthThreeZeroPad",        42,          10,  1,  3,    0,   '0', 0,    "-42"},
    {"WidthZero",                   7,           10,  0,  0,    0,   '0', 0,    "7"},
    {"WidthMinusOne",               7,           10,  0,  -1,   0,   '0', 0,    "7"},
    {"WidthMostNegative",           7,           10,  1,  INT32_MIN, 0, '0', 0,  "-7"},
    {"Width256",                    7,           10,  0,  256,  0,   ' ', 0,    std::string(255, ' ') + "7"},
    {"Width256NegZeroPad",          42,          10,  1,  256,  0,   '0', 0,    "-" + std::string(253, '0') + "42"},
    {"Width256Left",                7,           10,  0,  256,  1,   '0', 0,    "7" + std::string(255, ' ')},
    {"NegZeroKeepsSign",            0,           10,  1,  0,    0,   ' ', 0,    "-0"},
    {"NegZeroZeroPad",              0,           10,  1,  4,    0,   '0', 0,    "-000"},
    {"OtherPadGoesBeforeSign",      42,          10,  1,  5,    0,   '*', 0,    "**-42"},
    // Any nonzero flag counts, including values whose low byte is zero.
    {"NegativeFlagMinusOne",        42,          10,  -1, 5,    0,   '0', 0,    "-0042"},
    {"NegativeFlagHighBit",         42,          10,  INT32_MIN, 0, 0, ' ', 0,  "-42"},
    {"NegativeFlag0x100",           42,          10,  0x100, 0, 0,   ' ', 0,    "-42"},
    {"LeftFlagTwo",                 42,          10,  0,  4,    2,   ' ', 0,    "42  "},
    {"LeftFlag0x100",               42,          10,  0,  4,    0x100, ' ', 0,  "42  "},
    {"UpperFlag0x100",              0xBEEF,      16,  0,  0,    0,   ' ', 0x100, "BEEF"},
    {"UpperFlagMinusOne",           0xBEEF,      16,  0,  0,    0,   ' ', -1,   "BEEF"},
};

class FormatNumber : public ::testing::TestWithParam<NumberCase> {};

// The buffer is filled with a marker first; from W on it must still hold the marker.
TEST_P(FormatNumber, WritesExactlyTheField)
{
    const NumberCase &c = GetParam();
    // Matches no digit, letter, sign, pad or NUL that the rows use, so a stray write, a terminator
    // included, shows up.
    constexpr char kMarker = '\xA5';
    // The longest expected field is 256 bytes, which leaves at least 44 marker bytes behind it; a
    // wider row needs a larger buffer.
    std::array<char, 300> buf;
    buf.fill(kMarker);
    const size_t w = c.field.size();
    ASSERT_EQ(buf[w], kMarker);

    const int32_t got = format_number(buf.data(), c.value, c.base, c.negative, c.width, c.left,
                                      c.pad, c.upper);

    // The result is the field's length without a terminator; a mismatch ends the test before the
    // bytes are compared.
    ASSERT_EQ(got, static_cast<int32_t>(w));
    EXPECT_EQ(std::string(buf.data(), w), c.field);
    EXPECT_EQ(std::string(buf.begin() + w, buf.end()), std::string(buf.size() - w, kMarker));
}

// Row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FormatNumber, ::testing::ValuesIn(kNumberCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
