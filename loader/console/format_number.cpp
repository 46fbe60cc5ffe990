#include "loader/console/format_number.h"

extern "C" int32_t format_number(char *buf, uint32_t value, uint32_t base, int32_t negative,
                                 int32_t width, int32_t left, char pad, int32_t upper)
{
    // Digits least significant first: one divu yields both remainder and quotient.
    // The characters are computed, so no digit table lands among the loader strings.
    const char letter_a = upper ? 'A' : 'a';
    int32_t len = 0;
    do {
        const uint32_t digit = value % base;
        value /= base;
        buf[len++] = digit < 10 ? char('0' + digit) : char(letter_a + (digit - 10));
    } while (value != 0);
    if (negative)
        buf[len++] = '-';

    const int32_t field = width > len ? width : len;

    // The buffer holds the field backwards until the reversal below.
    int32_t last;
    if (left) {
        for (int32_t i = len; i < field; ++i)
            buf[i] = ' ';
        last = len - 1; // only the text turns round; the blanks stay behind it
    } else if (negative && pad == '0') {
        // Zeros go between the digits and the sign: the first over the sign, which moves
        // to the field's far end. With no room to pad the sign stays where it stood.
        for (int32_t i = len - 1; i < field - 1; ++i)
            buf[i] = '0';
        buf[field - 1] = '-';
        last = field - 1;
    } else {
        for (int32_t i = len; i < field; ++i)
            buf[i] = pad;
        last = field - 1;
    }

    for (int32_t i = 0; i < last - i; ++i) {
        const char t = buf[i];
        buf[i] = buf[last - i];
        buf[last - i] = t;
    }
    return field;
}
