// liblzma's .lzma decoder as an independent reference for the decoding glue.
//
// liblzma is stricter than the loader's contract in ways that are all about acceptance, never
// about which bytes a symbol decodes to, so it is handed the stream as the loader reads it: the
// dictionary size covers the largest output (the loader ignores the header's), the first
// range-coder byte is zero (the loader ignores it), and the decoded size is left open with the
// output buffer bounding it (liblzma refuses a marker before a known size). Whatever it decodes
// before it stops is then exactly what the loader must have written there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

struct ReferenceDecode {
    const uint8_t *out;   // the bytes decoded before liblzma stopped; valid until the next call
    size_t out_len;       // at most out_size
    bool ended_by_marker; // stopped at an end-of-stream marker with the range coder finished
    size_t data_read;     // compressed bytes consumed (liblzma normalises only before a bit)
};

// Decodes the compressed data (no header) with the given properties into at most out_size
// bytes (at most kFuzzKernelRoom). Empty when liblzma cannot take the properties (lc + lp above
// its limit of 4).
std::optional<ReferenceDecode> liblzma_reference(unsigned lc, unsigned lp, unsigned pb,
                                                 uint32_t out_size, const uint8_t *data,
                                                 size_t len);
