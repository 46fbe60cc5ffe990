// The loader strings. Each is its own 4-aligned object, so the link lays them out
// NUL-terminated and zero-padded to a multiple of 4, each at its own link address.
#pragma once

extern "C" {
extern const char str_empty[];          // what the end-of-format call points at
extern const char str_lp_fatal[];       // formatting limit exceeded (24 bytes, no line feed)
extern const char str_banner[];
extern const char str_notice[];
extern const char str_bad_props[];
extern const char str_too_large[];
extern const char str_halted[];
extern const char str_decompressing[];
extern const char str_done[];
extern const char str_failed[];
extern const char str_data_error[];
extern const char str_starting[];
}
