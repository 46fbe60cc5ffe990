/*
 * Defines the loader's message texts as constant arrays. The header has to come first, because its
 * extern declarations give these const objects external linkage, which C++ would otherwise make
 * internal to this file.
 */
#include "loader/strings.h"

// alignas(4) puts every string on a word boundary; the gaps the link leaves are zeros.
extern "C" {
alignas(4) const char str_empty[] = "";
// The 24 characters and the NUL take 25 bytes, so the next word boundary is 28 bytes on.
alignas(4) const char str_lp_fatal[] = "fatal error in lp_Print!";
alignas(4) const char str_banner[] = "\n\nTessmar kernel loader for AR7XXX/AR9XXX\n";
alignas(4) const char str_notice[] = "Relocating LZMA boot loader: decodes the kernel and starts it\n";
alignas(4) const char str_bad_props[] = "Incorrect LZMA stream properties!\n";
alignas(4) const char str_too_large[] = "Decoded kernel size too large!\n";
alignas(4) const char str_halted[] = "\nSystem halted!\n";
alignas(4) const char str_decompressing[] = "Decompressing kernel... ";
alignas(4) const char str_done[] = "done!\n";
alignas(4) const char str_failed[] = "failed, ";
alignas(4) const char str_data_error[] = "data error!\n";
alignas(4) const char str_starting[] = "Starting kernel at %08x...\n\n";
}
