// The formatting engine: walks a format and hands console_output one piece at a time.
#pragma once

#include <cstdint>

// Directives: '%' ['l'] ['-'] ['0'] [width] ['.' digits] conversion, with the conversions
// d D u U o O x X b c s; any other conversion byte is written as itself and takes no word.
// args: one 32-bit word per c, s or number conversion, in call order (for s, the string's
// address). Every run and field goes out whole, at most 256 bytes; a longer one prints the
// fatal message and halts. The last call of every format is console_output(0, str_empty, 1).
extern "C" void lp_Print(const char *fmt, const uint32_t *args);
