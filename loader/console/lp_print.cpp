#include "loader/console/lp_print.h"

#include "loader/console/console_output.h"
#include "loader/console/format_number.h"
#include "loader/platform.h"
#include "loader/strings.h"

namespace {

// The largest run or field handed over in one piece; also the field buffer's size.
constexpr int32_t piece_max = 256;
// str_lp_fatal goes out without its NUL and with no line feed.
constexpr int32_t lp_fatal_len = 24;

[[noreturn]] void lp_fatal()
{
    console_output(nullptr, str_lp_fatal, lp_fatal_len);
    halt_spin();
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Base of a number conversion, or 0 for any other byte. Plain comparisons: a switch
// here could become a value table in .rodata, among the loader strings.
uint32_t number_base(char conv)
{
    if (conv == 'd' || conv == 'D' || conv == 'u' || conv == 'U')
        return 10;
    if (conv == 'x' || conv == 'X')
        return 16;
    if (conv == 'o' || conv == 'O')
        return 8;
    if (conv == 'b')
        return 2;
    return 0;
}

// Right adjust: blanks, then the text. Left adjust: the text, then blanks. Returns the length.
int32_t pad_field(char *field, const char *text, int32_t len, int32_t width, bool left)
{
    const int32_t size = width > len ? width : len;
    if (size > piece_max)
        lp_fatal();
    const int32_t text_at = left ? 0 : size - len;
    for (int32_t i = 0; i < size; ++i)
        field[i] = ' ';
    for (int32_t i = 0; i < len; ++i)
        field[text_at + i] = text[i];
    return size;
}

} // namespace

extern "C" void lp_Print(const char *fmt, const uint32_t *args)
{
    char field[piece_max];

    for (;;) {
        // A run of literal text goes out in place, an empty one too.
        const char *run = fmt;
        while (*fmt != '\0' && *fmt != '%')
            ++fmt;
        const int32_t run_len = static_cast<int32_t>(fmt - run);
        if (run_len > piece_max)
            lp_fatal();
        console_output(nullptr, run, run_len);
        if (*fmt == '\0') {
            console_output(nullptr, str_empty, 1);
            return;
        }

        // The directive's elements in their one order, each at most once; any byte that is
        // not the next element allowed ends the directive as its conversion byte.
        ++fmt;
        if (*fmt == 'l') // every argument is one word: the length modifier means nothing
            ++fmt;
        bool left = false;
        if (*fmt == '-') {
            left = true;
            ++fmt;
        }
        char pad = ' ';
        if (*fmt == '0') {
            pad = '0';
            ++fmt;
        }
        int32_t width = 0;
        for (; is_digit(*fmt); ++fmt) {
            // Once over the limit the width stays over it, however many digits follow.
            if (width <= piece_max)
                width = width * 10 + (*fmt - '0');
        }
        if (*fmt == '.') { // the precision is read and has no effect
            ++fmt;
            while (is_digit(*fmt))
                ++fmt;
        }

        const char conv = *fmt;
        if (conv == '\0') // the format ends inside the directive: nothing of it is written
            continue;
        ++fmt;

        if (conv == 'c') {
            const char c = static_cast<char>(*args++);
            console_output(nullptr, field, pad_field(field, &c, 1, width, left));
        } else if (conv == 's') {
            const char *s = reinterpret_cast<const char *>(static_cast<uintptr_t>(*args++));
            int32_t len = 0;
            while (len <= piece_max && s[len] != '\0') // past the limit the count is moot
                ++len;
            console_output(nullptr, field, pad_field(field, s, len, width, left));
        } else if (const uint32_t base = number_base(conv); base != 0) {
            uint32_t value = *args++;
            if (width > piece_max)
                lp_fatal();
            int32_t negative = 0;
            if ((conv == 'd' || conv == 'D') && static_cast<int32_t>(value) < 0) {
                value = 0u - value; // the most negative word gives 2147483648
                negative = 1;
            }
            const int32_t len = format_number(field, value, base, negative, width, left, pad,
                                              conv == 'X');
            console_output(nullptr, field, len);
        } else {
            // '%' and every byte outside the table: the byte itself, in place; flags dropped.
            console_output(nullptr, fmt - 1, 1);
        }
    }
}
