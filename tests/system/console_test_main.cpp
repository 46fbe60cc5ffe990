// Test loader main: the real start-up, console, strings and runtime with this in place of the
// main flow. It prints a fixed set of formats through console_printf and the real uart_putc,
// then ends as a0 selects (console_test.cpp holds the console bytes each case must give).
//
// Every format is its own 4-aligned named array: the link puts all read-only data among the
// loader strings, which must each start on a word boundary.
#include <cstdint>

#include "loader/boot_main.h"
#include "loader/console/console_printf.h"
#include "loader/platform.h"
#include "loader/strings.h"

namespace {

// a0 at entry: how the run ends once the common formats are out; any other value halts here.
constexpr uint32_t end_long_run = 1;    // a 257-byte run: the engine's fatal message and spin
constexpr uint32_t end_wide_field = 2;  // a width of 257: the same

// The largest piece the engine hands over whole.
constexpr int piece_max = 256;

// A format built at compile time: head, then a literal run of `run` bytes, `run - 1` of them
// `fill` and the last one `last`.
template <int N>
struct Format {
    char text[N];
};

template <int N, int H>
constexpr Format<N> run_format(const char (&head)[H], int run, char fill, char last)
{
    Format<N> f{};
    int at = 0;
    for (; head[at] != '\0'; ++at)
        f.text[at] = head[at];
    for (int i = 0; i + 1 < run; ++i)
        f.text[at++] = fill;
    f.text[at++] = last;
    f.text[at] = '\0';
    return f;
}

// Signed and unsigned decimal at the extremes: the most negative word and all ones.
alignas(4) const char fmt_decimal[] = "d=%d D=%D u=%u U=%U\n";
// All ones in octal, both hexadecimal cases and base 2, and base 2 of zero.
alignas(4) const char fmt_bases[] = "o=%o O=%O x=%x X=%X\nb=%b b0=%b\n";
// Width, left adjust, zero flag (also with a sign and with '-'), precision ignored.
alignas(4) const char fmt_widths[] = "[%5d][%-5d][%05d][%05d][%-05d][%5.3d][%08x][%-4X]\n";
// Characters (other bytes of the word ignored, a NUL, widths) and strings (widths, zero flag
// and precision without effect, an empty one).
alignas(4) const char fmt_text[] = "[%c][%c][%3c][%-3c][%s][%6s][%-6s][%05s][%.2s][%s]\n";
// 'l' first is stepped over, 'l' after '-' is the conversion byte; "%%" with and without
// flags; unknown conversion bytes take no word (the %d after them gets the next one).
alignas(4) const char fmt_grammar[] = "%ld %lx [%-ld] %% %-5% %q%i%B %d\n";
// Six words: three of them pass in a1-a3 and are homed, three are on the caller's stack.
alignas(4) const char fmt_six[] = "%d %d %d %d %d %d\n";
// Bytes that pass unchanged: 0x8A is no line feed, 0xFF and a lone carriage return are sent.
alignas(4) const char fmt_raw[] = "raw[\x8a\xff\r]\n";
// A run of exactly the largest piece: 255 dashes and the line feed go out whole.
alignas(4) constexpr Format<piece_max + 1> fmt_full_run =
    run_format<piece_max + 1>("", piece_max, '-', '\n');

alignas(4) const char str_word[] = "word";
alignas(4) const char str_none[] = "";

// The fatal cases: what stands before the oversize piece is printed, nothing of the piece.
alignas(4) constexpr Format<piece_max + 8> fmt_long_run =
    run_format<piece_max + 8>("run %d", piece_max + 1, '.', '\n');
alignas(4) const char fmt_wide_field[] = "width %d %257d\n";

} // namespace

extern "C" [[noreturn]] void boot_main(uint32_t a0, uint32_t, uint32_t, uint32_t)
{
    console_printf(fmt_decimal, INT32_MIN, -1, UINT32_MAX, UINT32_MAX);
    console_printf(fmt_bases, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX, 0);
    console_printf(fmt_widths, 42, -42, 42, -42, 42, 12, 0xBEEF, 0xAB);
    console_printf(fmt_text, 0x1234'5641, 0, 'b', 'c', str_word, str_word, str_word, str_word,
                   str_word, str_none);
    console_printf(fmt_grammar, -7, 0xAB, 9);
    console_printf(fmt_six, 1, 2, 3, 4, 5, 6);
    console_printf(fmt_raw);
    console_printf(fmt_full_run.text);
    console_printf(str_starting, 0x8006'0000);

    if (a0 == end_long_run)
        console_printf(fmt_long_run.text, 7);
    else if (a0 == end_wide_field)
        console_printf(fmt_wide_field, 7, 1);
    halt_spin();
}
