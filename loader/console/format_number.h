// One number field for the formatting engine, built in the caller's buffer.
#pragma once

#include <cstdint>

// Writes the digits of value in base (>= 2), a minus sign when negative is nonzero, and
// padding up to width into buf; returns the field length W = max(width, text length).
// Nothing at or past buf[W] is written, and the field is not NUL-terminated.
// left nonzero: text then blanks (pad is ignored). Right adjust with a sign and pad '0':
// the sign, zeros, the digits. Otherwise: pad bytes, the sign, the digits.
// upper nonzero writes letter digits as A-Z, else a-z. The buffer holds at least W bytes.
extern "C" int32_t format_number(char *buf, uint32_t value, uint32_t base, int32_t negative,
                                 int32_t width, int32_t left, char pad, int32_t upper);
